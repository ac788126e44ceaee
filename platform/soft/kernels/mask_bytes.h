// Mono rows eight pixels at a time: the byte of pixels at any bit position, and the bytes
// that eight mono pixels cover in a row of another format, spread from their bits. Shared
// by the portable rows and the x86 kernels.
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

// The n (1 to 8) mono pixels starting at bit position `bit`, leftmost in bit 7, the bits
// below them 0. Reads the next byte only when the n pixels reach into it.
inline uint32_t monoBitsAt(const uint8_t* row, int bit, int n) {
    const int shift = bit & 7;
    const uint8_t* p = row + (bit >> 3);
    uint32_t v = uint32_t(p[0]) << shift;
    if (shift + n > 8) v |= p[1] >> (8 - shift);
    return v & (0xFF00u >> n) & 0xFF;
}

// For eight mono pixels (leftmost in bit 7): the 8 * BytesPerPixel bytes they cover in a
// row of that many bytes a pixel, all ones where the bit is 1, as little-endian 8-byte
// words. Aligned for the widest load of a whole entry (32 bytes for 32-bit pixels).
template <int BytesPerPixel>
struct alignas(BytesPerPixel == 4 ? 32 : BytesPerPixel == 2 ? 16 : 8) MaskSpread {
    uint64_t word[BytesPerPixel];
};

// The entry of every byte value; also the same eight pixels of one raw value (a pattern).
template <int BytesPerPixel>
constexpr MaskSpread<BytesPerPixel> spreadOf(uint32_t bits, uint32_t raw) {
    MaskSpread<BytesPerPixel> s{};
    for (int w = 0; w < BytesPerPixel; ++w) {
        uint64_t v = 0;
        for (int b = 7; b >= 0; --b) {
            const int at = 8 * w + b, pixel = at / BytesPerPixel, byte = at % BytesPerPixel;
            const uint64_t value = ((bits >> (7 - pixel)) & 1) ? (raw >> (8 * byte)) & 0xFF : 0;
            v = v << 8 | value;
        }
        s.word[w] = v;
    }
    return s;
}

template <int BytesPerPixel>
constexpr std::array<MaskSpread<BytesPerPixel>, 256> makeMaskSpread() {
    std::array<MaskSpread<BytesPerPixel>, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) table[n] = spreadOf<BytesPerPixel>(n, 0xFFFFFFFFu);
    return table;
}

template <int BytesPerPixel>
inline constexpr std::array<MaskSpread<BytesPerPixel>, 256> kMaskSpread = makeMaskSpread<BytesPerPixel>();

// The 24-bit rows' name for theirs: the AND mask of a mask byte over its 24 bytes.
using Rgb24Keep = MaskSpread<3>;
inline constexpr const std::array<Rgb24Keep, 256>& kRgb24Keep = kMaskSpread<3>;

}  // namespace soft
