// Mono rows eight pixels at a time: the byte of pixels at any bit position, and the
// 24-bit AND words of a mask byte. Shared by the portable rows and the x86 kernels.
#pragma once

#include <array>
#include <cstdint>

namespace soft {

// Eight mono pixels starting at bit position `bit`, leftmost in bit 7. Reads the next byte
// only when the eight pixels reach into it.
inline uint32_t monoByteAt(const uint8_t* row, int bit) {
    int shift = bit & 7;
    const uint8_t* p = row + (bit >> 3);
    if (shift == 0) return p[0];
    return uint32_t((p[0] << shift) | (p[1] >> (8 - shift))) & 0xFF;
}

// For eight mono pixels (leftmost in bit 7): the AND mask over the 24 bytes they cover in
// a 24-bit row, all ones where the bit is 1, as three 8-byte words.
struct Rgb24Keep {
    uint64_t word[3];
};
constexpr std::array<Rgb24Keep, 256> makeRgb24Keep() {
    std::array<Rgb24Keep, 256> table{};
    for (int n = 0; n < 256; ++n) {
        uint8_t bytes[24] = {};
        for (int k = 0; k < 8; ++k)
            for (int b = 0; b < 3; ++b) bytes[3 * k + b] = ((n >> (7 - k)) & 1) ? 0xFF : 0;
        for (int w = 0; w < 3; ++w) {
            uint64_t v = 0;
            for (int b = 7; b >= 0; --b) v = v << 8 | bytes[8 * w + b];
            table[size_t(n)].word[w] = v;
        }
    }
    return table;
}
constexpr std::array<Rgb24Keep, 256> kRgb24Keep = makeRgb24Keep();

}  // namespace soft
