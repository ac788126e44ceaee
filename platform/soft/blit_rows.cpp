// The fast row functions, one per (source format, destination format, raster operation),
// generated from templates and picked once per blit. Every loop here runs over
// contiguous memory and calls nothing per pixel that the compiler cannot inline.
#include <array>
#include <cstring>
#include <utility>

#include "platform/soft/blit.h"
#include "platform/soft/pixel_format.h"

namespace soft {

namespace {

using F = PixelFormat;

// Source raw value converted into the destination format, as SRCCOPY would store it.
template <F S, F D>
inline uint32_t convert(const BlitContext& c, uint32_t raw) {
    if constexpr (S == F::Mono && D == F::Mono) return raw;
    else if constexpr (S == F::Mono) return c.monoRaw[raw];
    else if constexpr (D == F::Mono) return raw == c.bkRaw ? 1u : 0u;
    else if constexpr (S == F::Index8) return c.palette[raw];
    else if constexpr (D == F::Index8) {
        uint32_t key = S == F::Rgb555 ? raw & 0x7FFF : rgb555FromRgb(raw);
        return (*c.quantise)[key];
    } else if constexpr (S == F::Rgb555 && D == F::Rgb555) return raw;
    else if constexpr (S == F::Rgb555) return rgbFrom555(raw);  // 24, 32 (alpha 00)
    else if constexpr (D == F::Rgb555) return rgb555FromRgb(raw);
    else if constexpr (S == F::Argb32 && D == F::Argb32) return raw;
    else return raw & 0xFFFFFF;  // 24 -> 24, 24 -> 32, 32 -> 24
}

// The plain loop every pair can use.
template <F S, F D, RasterOp R>
void genericRow(const BlitContext& c, uint8_t* d, int dx, const uint8_t* s, int sx, int width) {
    constexpr uint32_t mask = formatInfo(D).fullMask;
    for (int i = 0; i < width; ++i) {
        uint32_t v = convert<S, D>(c, Pixel<S>::read(s, sx + i));
        uint32_t old = R == RasterOp::Copy ? 0 : Pixel<D>::read(d, dx + i);
        Pixel<D>::write(d, dx + i, combine<R>(old, v, mask));
    }
}

// Same format, raw values: the operation applies byte by byte (for 555 and 32 bits that
// includes bit 15 and the alpha byte, as the real system does).
template <int BytesPerPixel, RasterOp R>
void sameFormatRow(const BlitContext&, uint8_t* d, int dx, const uint8_t* s, int sx, int width) {
    uint8_t* out = d + ptrdiff_t(dx) * BytesPerPixel;
    const uint8_t* in = s + ptrdiff_t(sx) * BytesPerPixel;
    size_t n = size_t(width) * BytesPerPixel;
    if constexpr (R == RasterOp::Copy) {
        std::memmove(out, in, n);
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(combine<R>(out[i], in[i], 0xFF));
    }
}

// 8 -> 8: raw indices when both tables are the same, else through the nearest-colour map.
template <RasterOp R>
void index8Row(const BlitContext& c, uint8_t* d, int dx, const uint8_t* s, int sx, int width) {
    if (c.paletteIsIdentity) sameFormatRow<1, R>(c, d, dx, s, sx, width);
    else genericRow<F::Index8, F::Index8, R>(c, d, dx, s, sx, width);
}

// Eight mono pixels starting at bit position `bit`, leftmost in bit 7. Reads the next byte
// only when the eight pixels reach into it.
inline uint32_t monoByteAt(const uint8_t* row, int bit) {
    int shift = bit & 7;
    const uint8_t* p = row + (bit >> 3);
    if (shift == 0) return p[0];
    return uint32_t((p[0] << shift) | (p[1] >> (8 - shift))) & 0xFF;
}

// Mono -> mono, a destination byte at a time in the middle.
template <RasterOp R>
void monoToMonoRow(const BlitContext& c, uint8_t* d, int dx, const uint8_t* s, int sx, int width) {
    int i = 0;
    int lead = (8 - (dx & 7)) & 7;
    if (lead > width) lead = width;
    genericRow<F::Mono, F::Mono, R>(c, d, dx, s, sx, lead);
    i = lead;
    for (; i + 8 <= width; i += 8) {
        uint8_t* out = d + ((dx + i) >> 3);
        *out = uint8_t(combine<R>(*out, monoByteAt(s, sx + i), 0xFF));
    }
    genericRow<F::Mono, F::Mono, R>(c, d, dx + i, s, sx + i, width - i);
}

// Mono -> colour: a source byte at a time; with SRCAND a byte of white (1 bits) over a
// full-white bk colour leaves the destination alone (the transparent part of a mask).
template <F D, RasterOp R>
void monoToColourRow(const BlitContext& c, uint8_t* d, int dx, const uint8_t* s, int sx, int width) {
    constexpr uint32_t mask = formatInfo(D).fullMask;
    const uint32_t colours[2] = {c.monoRaw[0], c.monoRaw[1]};
    auto one = [&](int i, uint32_t bit) {
        uint32_t old = R == RasterOp::Copy ? 0 : Pixel<D>::read(d, dx + i);
        Pixel<D>::write(d, dx + i, combine<R>(old, colours[bit], mask));
    };
    int i = 0;
    for (; i < width && ((sx + i) & 7); ++i) one(i, Pixel<F::Mono>::read(s, sx + i));
    const bool whiteKeeps = R == RasterOp::And && colours[1] == mask;
    const bool blackKeeps = R == RasterOp::Paint && colours[0] == 0;
    for (; i + 8 <= width; i += 8) {
        uint32_t bits = s[(sx + i) >> 3];
        if ((whiteKeeps && bits == 0xFF) || (blackKeeps && bits == 0)) continue;
        for (int k = 0; k < 8; ++k) one(i + k, (bits >> (7 - k)) & 1);
    }
    for (; i < width; ++i) one(i, Pixel<F::Mono>::read(s, sx + i));
}

// Colour -> mono: eight comparisons with the bk colour make a destination byte.
template <F S, RasterOp R>
void colourToMonoRow(const BlitContext& c, uint8_t* d, int dx, const uint8_t* s, int sx, int width) {
    int lead = (8 - (dx & 7)) & 7;
    if (lead > width) lead = width;
    genericRow<S, F::Mono, R>(c, d, dx, s, sx, lead);
    int i = lead;
    const uint32_t bk = c.bkRaw;
    for (; i + 8 <= width; i += 8) {
        uint32_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = bits << 1 | (Pixel<S>::read(s, sx + i + k) == bk ? 1u : 0u);
        uint8_t* out = d + ((dx + i) >> 3);
        *out = uint8_t(combine<R>(*out, bits, 0xFF));
    }
    genericRow<S, F::Mono, R>(c, d, dx + i, s, sx + i, width - i);
}

template <F S, F D, RasterOp R>
constexpr RowFunction pickRow() {
    if constexpr (S == D && S != F::Mono && S != F::Index8) return &sameFormatRow<formatInfo(S).bitsPerPixel / 8, R>;
    else if constexpr (S == F::Index8 && D == F::Index8) return &index8Row<R>;
    else if constexpr (S == F::Mono && D == F::Mono) return &monoToMonoRow<R>;
    else if constexpr (S == F::Mono) return &monoToColourRow<D, R>;
    else if constexpr (D == F::Mono) return &colourToMonoRow<S, R>;
    else return &genericRow<S, D, R>;
}

constexpr int kEntries = kFormatCount * kFormatCount * kRasterOpCount;

constexpr int entryIndex(int s, int d, int r) { return (s * kFormatCount + d) * kRasterOpCount + r; }

template <size_t... I>
constexpr std::array<RowFunction, kEntries> makeTable(std::index_sequence<I...>) {
    return {pickRow<F(I / (kFormatCount * kRasterOpCount)), F(I / kRasterOpCount % kFormatCount),
                    RasterOp(I % kRasterOpCount)>()...};
}

constexpr std::array<RowFunction, kEntries> kRowTable = makeTable(std::make_index_sequence<kEntries>());

}  // namespace

RowFunction fastRowFunction(PixelFormat src, PixelFormat dst, RasterOp op) {
    return kRowTable[entryIndex(int(src), int(dst), int(op))];
}

}  // namespace soft
