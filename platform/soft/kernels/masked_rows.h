// The masked draw's rows on raw values, in one pass: per pixel
//
//     d = (d & keep) | colour,    keep = the mask bit ? keepOne : keepZero
//
// which is a mask's SRCAND (keepZero and keepOne: the destination's raw text and bk
// colours, what a mono 0 and 1 become) followed by a colour source's SRCPAINT, when the
// colour needs no conversion beyond dropping the alpha byte of 32 bits onto 24. Each
// entry climbs the instruction sets in force (AVX2, SSSE3, plain), chosen once per
// rectangle; every rung gives the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace soft {

// Rows a fixed step apart in three bitmaps; x positions in pixels of each row (the mask's
// in bits, any bit offset). The destination is neither source.
struct MaskedRect {
    uint8_t* dst;
    ptrdiff_t dstStep;
    int dx;
    const uint8_t* mask;
    ptrdiff_t maskStep;
    int mx;
    const uint8_t* colour;
    ptrdiff_t colourStep;
    int cx;
    int width, height;
    uint32_t keepZero, keepOne;  // destination raw values
};

// Colour and destination of one format: 8-bit indices (tables alike), 555, 24 and 32 bits.
void maskedRows8(const MaskedRect& r);
void maskedRows16(const MaskedRect& r);
void maskedRows24(const MaskedRect& r);
void maskedRows32(const MaskedRect& r);
// A 32-bit colour source onto 24 bits.
void maskedRows24From32(const MaskedRect& r);

}  // namespace soft
