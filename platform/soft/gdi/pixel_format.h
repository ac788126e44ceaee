// The pixel formats of software bitmaps and how their raw values are stored in a row.
//
//   Mono    1 bit per pixel, packed MSB first (bit 7 of byte 0 = leftmost pixel); 1 = white.
//   Index8  1 byte: an index into the bitmap's 256-entry colour table.
//   Rgb555  16-bit little-endian word 0RRRRRGG GGGBBBBB; bit 15 is stored but is no colour.
//   Rgb24   3 bytes per pixel: B, G, R.
//   Argb32  32-bit little-endian dword 0xAARRGGBB.
//
// Raw values travel as uint32_t holding exactly those bits (Rgb24 as 0x00RRGGBB).
// "Rgb" below always means 0x00RRGGBB; a COLORREF is 0x00BBGGRR.
#pragma once

#include <cstdint>
#include <cstring>

namespace soft {

enum class PixelFormat : uint8_t { Mono, Index8, Rgb555, Rgb24, Argb32 };
constexpr int kFormatCount = 5;

struct FormatInfo {
    int bitsPerPixel;
    uint32_t fullMask;  // every bit of a raw value (what NOTSRCCOPY inverts)
};

constexpr FormatInfo kFormatInfo[kFormatCount] = {
    {1, 0x1}, {8, 0xFF}, {16, 0xFFFF}, {24, 0xFFFFFF}, {32, 0xFFFFFFFF},
};

constexpr const FormatInfo& formatInfo(PixelFormat f) { return kFormatInfo[int(f)]; }

// Reading and writing one raw pixel of a row; x counts pixels from the row start.
template <PixelFormat F>
struct Pixel;

template <>
struct Pixel<PixelFormat::Mono> {
    static uint32_t read(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1u; }
    static void write(uint8_t* row, int x, uint32_t v) {
        uint8_t bit = uint8_t(0x80u >> (x & 7));
        row[x >> 3] = uint8_t(v & 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit);
    }
};

template <>
struct Pixel<PixelFormat::Index8> {
    static uint32_t read(const uint8_t* row, int x) { return row[x]; }
    static void write(uint8_t* row, int x, uint32_t v) { row[x] = uint8_t(v); }
};

template <>
struct Pixel<PixelFormat::Rgb555> {
    static uint32_t read(const uint8_t* row, int x) {
        uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        return v;
    }
    static void write(uint8_t* row, int x, uint32_t v) {
        uint16_t w = uint16_t(v);
        std::memcpy(row + 2 * x, &w, 2);
    }
};

template <>
struct Pixel<PixelFormat::Rgb24> {
    static uint32_t read(const uint8_t* row, int x) {
        const uint8_t* p = row + 3 * x;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    static void write(uint8_t* row, int x, uint32_t v) {
        uint8_t* p = row + 3 * x;
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
};

template <>
struct Pixel<PixelFormat::Argb32> {
    static uint32_t read(const uint8_t* row, int x) {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    static void write(uint8_t* row, int x, uint32_t v) { std::memcpy(row + 4 * x, &v, 4); }
};

}  // namespace soft
