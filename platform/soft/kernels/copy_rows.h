// Rows copied between two bitmaps whose rows never overlap: raw bytes between bitmaps of
// one format (the erase of a sprite from the tile buffer), and 24-bit pixels onto 32 bits
// with alpha 00 (the presentation of a 24-bit frame). Each call climbs the instruction sets
// in force (AVX2, SSSE3, plain), chosen once per rectangle; every rung gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace soft {

// height rows of rowBytes bytes, each row dstStep (srcStep) bytes after the last.
void copyRows(uint8_t* dst, ptrdiff_t dstStep, const uint8_t* src, ptrdiff_t srcStep, size_t rowBytes, int height);

// height rows of width pixels from 24 bits (B, G, R) to 32 (B, G, R, 00).
void rgb24ToArgb32Rows(uint8_t* dst, ptrdiff_t dstStep, const uint8_t* src, ptrdiff_t srcStep, int width, int height);

}  // namespace soft
