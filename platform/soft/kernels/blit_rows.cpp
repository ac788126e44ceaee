// The fast row functions, one per (source format, destination format, raster operation),
// generated from templates and picked once per blit. Every loop here runs over
// contiguous memory and calls nothing per pixel that the compiler cannot inline.
#include <array>
#include <cstring>
#include <utility>

#include "platform/soft/blit/blit.h"
#include "platform/soft/gdi/pixel_format.h"
#include "platform/soft/kernels/copy_rows.h"
#include "platform/soft/kernels/instruction_sets.h"
#include "platform/soft/kernels/mask_bytes.h"
#include "platform/soft/kernels/masked_rows.h"
#include "platform/soft/kernels/x86/blit_rows_x86.h"

namespace soft {

namespace {

using F = PixelFormat;

#if defined(__x86_64__) || defined(__i386__)
// The kernels of blit_rows_x86.h run where the instruction sets in force include theirs.
inline bool hasSsse3() { return instructionSets() >= InstructionSets::Ssse3; }
#endif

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
    // A byte of one colour: with SRCAND all ones keeps the destination and all zeros
    // clears it (a mask's transparent and opaque runs); a copy fills one raw value.
    constexpr int bytes = formatInfo(D).bitsPerPixel / 8;
    auto keeps = [&](uint32_t v) {
        return (R == RasterOp::And && v == mask) || (R == RasterOp::Paint && v == 0);
    };
    auto clears = [&](uint32_t v) {
        return (R == RasterOp::And && v == 0) || (R == RasterOp::Copy && v == 0) ||
               (R == RasterOp::NotCopy && v == mask);
    };
    for (; i + 8 <= width; i += 8) {
        uint32_t bits = s[(sx + i) >> 3];
        if (bits == 0xFF || bits == 0) {
            const uint32_t v = colours[bits & 1];
            if (keeps(v)) continue;
            if (bytes > 1 && clears(v)) {
                std::memset(d + ptrdiff_t(dx + i) * bytes, 0, 8 * bytes);
                continue;
            }
        }
        if (keeps(colours[1]) && bytes > 1 && clears(colours[0])) {
            // A mask's edge: only the cleared pixels are written, nothing needs reading.
            uint8_t* p = d + ptrdiff_t(dx + i) * bytes;
            for (int k = 0; k < 8; ++k, p += bytes)
                if (!((bits >> (7 - k)) & 1)) std::memset(p, 0, bytes);
            continue;
        }
        for (int k = 0; k < 8; ++k) one(i + k, (bits >> (7 - k)) & 1);
    }
    for (; i < width; ++i) one(i, Pixel<F::Mono>::read(s, sx + i));
}

// A mask's SRCAND onto 24 bits with the usual colours (a 1 is white and keeps, a 0 is
// black and clears): eight pixels at a time through a table, without a branch on the
// bits, which at a sprite's edges go either way from row to row.
void monoAndRgb24Row(const BlitContext& c, uint8_t* d, int dx, const uint8_t* s, int sx, int width) {
    if (c.monoRaw[0] != 0 || c.monoRaw[1] != 0xFFFFFF) {
        monoToColourRow<F::Rgb24, RasterOp::And>(c, d, dx, s, sx, width);
        return;
    }
    uint8_t* out = d + ptrdiff_t(dx) * 3;
    int i = 0;
    // Each 8-byte word loaded, masked and stored on its own, straight from and to the row.
    auto apply = [](uint8_t* at, const Rgb24Keep& keep) {
        for (int w = 0; w < 3; ++w) {
            uint64_t v;
            std::memcpy(&v, at + 8 * w, 8);
            v &= keep.word[w];
            std::memcpy(at + 8 * w, &v, 8);
        }
    };
    if ((sx & 7) == 0) {
        // The mask's own bytes, whole (a mask drawn from its left edge).
        const uint8_t* bits = s + (sx >> 3);
        for (; i + 8 <= width; i += 8, out += 24) apply(out, kRgb24Keep[*bits++]);
    } else {
        for (; i + 8 <= width; i += 8, out += 24) apply(out, kRgb24Keep[monoByteAt(s, sx + i)]);
    }
    genericRow<F::Mono, F::Rgb24, RasterOp::And>(c, d, dx + i, s, sx + i, width - i);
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


// 32-bit source onto a 24-bit destination, four pixels (three dwords of the destination)
// at a time: the low three bytes of each source dword, packed little-endian. Copy, And and
// Paint only. No test for black (transparent) groups: at a sprite's edges such a branch
// goes either way from row to row and costs more than the OR it would save.
template <RasterOp R>
void argb32ToRgb24Row(const BlitContext& c, uint8_t* d, int dx, const uint8_t* s, int sx, int width) {
    uint8_t* out = d + ptrdiff_t(dx) * 3;
    const uint8_t* in = s + ptrdiff_t(sx) * 4;
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (hasSsse3()) {
        i = argb32ToRgb24Ssse3<R>(out, in, width);
        out += 3 * i, in += 4 * i;
    }
#endif
    for (; i + 4 <= width; i += 4, in += 16, out += 12) {
        uint64_t p01, p23;
        std::memcpy(&p01, in, 8);
        std::memcpy(&p23, in + 8, 8);
        // One 8-byte and one 4-byte word of the destination, each loaded and stored whole
        // (pieces of a word stored apart and read back together stall the store buffer).
        const uint64_t low = (p01 & 0xFFFFFF) | ((p01 >> 8) & 0xFFFFFF000000ull) | (p23 << 48);
        const uint32_t high = uint32_t((p23 >> 16) & 0xFF) | uint32_t(p23 >> 32) << 8;
        if constexpr (R == RasterOp::Copy) {
            std::memcpy(out, &low, 8);
            std::memcpy(out + 8, &high, 4);
        } else {
            uint64_t oldLow;
            uint32_t oldHigh;
            std::memcpy(&oldLow, out, 8);
            std::memcpy(&oldHigh, out + 8, 4);
            oldLow = R == RasterOp::And ? oldLow & low : oldLow | low;
            oldHigh = combine<R>(oldHigh, high, 0xFFFFFFFFu);
            std::memcpy(out, &oldLow, 8);
            std::memcpy(out + 8, &oldHigh, 4);
        }
    }
    genericRow<F::Argb32, F::Rgb24, R>(c, d, dx + i, s, sx + i, width - i);
}

// 24-bit source copied onto a 32-bit destination (alpha byte 00).
void rgb24ToArgb32CopyRow(const BlitContext&, uint8_t* d, int dx, const uint8_t* s, int sx, int width) {
    rgb24ToArgb32Rows(d + ptrdiff_t(dx) * 4, 0, s + ptrdiff_t(sx) * 3, 0, width, 1);
}

// The ladder: a blit runs the first rung that fits its formats and operation, so the
// order of the rungs is the policy that picks a kernel: the narrowest case first, the
// generic row last. pickRect and pickMaskPaint put their rungs above
// these, and the rows and rectangles with x86 kernels climb the instruction sets the same
// way at run time (AVX2, then SSSE3, then plain code), as far as the level in force
// (instruction_sets.h) allows.
template <F S, F D, RasterOp R>
constexpr RowFunction pickRow() {
    if constexpr (S == D && S != F::Mono && S != F::Index8) return &sameFormatRow<formatInfo(S).bitsPerPixel / 8, R>;
    else if constexpr (S == F::Index8 && D == F::Index8) return &index8Row<R>;
    else if constexpr (S == F::Mono && D == F::Mono) return &monoToMonoRow<R>;
    else if constexpr (S == F::Mono && D == F::Rgb24 && R == RasterOp::And) return &monoAndRgb24Row;
    else if constexpr (S == F::Mono) return &monoToColourRow<D, R>;
    else if constexpr (D == F::Mono) return &colourToMonoRow<S, R>;
    else if constexpr (S == F::Argb32 && D == F::Rgb24 && R != RasterOp::NotCopy) return &argb32ToRgb24Row<R>;
    else if constexpr (S == F::Rgb24 && D == F::Argb32 && R == RasterOp::Copy) return &rgb24ToArgb32CopyRow;
    else return &genericRow<S, D, R>;
}

// A whole rectangle with one row function, rows a fixed step apart: the row function is
// a template argument here, so the compiler can inline it into the loop over rows.
// The rows of a small rectangle lie a whole row apart, seldom still in cache (a frame of
// sprites touches far more than a cache holds between erasing and drawing one): the
// first and last line of the row kAhead rows on, in both bitmaps, are fetched meanwhile.
template <RowFunction Row, int SourceBits, int DestinationBits>
void rectOf(const BlitContext& c, uint8_t* d, ptrdiff_t dstStep, int dx, const uint8_t* s, ptrdiff_t srcStep, int sx,
            int width, int height) {
    constexpr int kAhead = 3;
    const ptrdiff_t first = ptrdiff_t(dx) * DestinationBits / 8;
    const ptrdiff_t last = (ptrdiff_t(dx) + width) * DestinationBits / 8 - 1;
    const ptrdiff_t sourceFirst = ptrdiff_t(sx) * SourceBits / 8;
    const ptrdiff_t sourceLast = (ptrdiff_t(sx) + width) * SourceBits / 8 - 1;
    for (int j = 0; j < height; ++j, d += dstStep, s += srcStep) {
        if (j + kAhead < height) {
            __builtin_prefetch(d + kAhead * dstStep + first, 1);
            __builtin_prefetch(d + kAhead * dstStep + last, 1);
            __builtin_prefetch(s + kAhead * srcStep + sourceFirst, 0);
            __builtin_prefetch(s + kAhead * srcStep + sourceLast, 0);
        }
        Row(c, d, dx, s, sx, width);
    }
}

// SRCCOPY between two bitmaps, whose rows never overlap, through copy_rows.h: raw bytes
// within one format (8-bit indices only between identical tables) and 24 onto 32 bits.
template <F S>
void copyRect(const BlitContext& c, uint8_t* d, ptrdiff_t dstStep, int dx, const uint8_t* s, ptrdiff_t srcStep, int sx,
              int width, int height) {
    constexpr int bytes = formatInfo(S).bitsPerPixel / 8;
    if (S == F::Index8 && !c.paletteIsIdentity) {
        rectOf<&genericRow<S, S, RasterOp::Copy>, 8, 8>(c, d, dstStep, dx, s, srcStep, sx, width, height);
        return;
    }
    copyRows(d + ptrdiff_t(dx) * bytes, dstStep, s + ptrdiff_t(sx) * bytes, srcStep, size_t(width) * bytes, height);
}

void rgb24ToArgb32CopyRect(const BlitContext&, uint8_t* d, ptrdiff_t dstStep, int dx, const uint8_t* s,
                           ptrdiff_t srcStep, int sx, int width, int height) {
    rgb24ToArgb32Rows(d + ptrdiff_t(dx) * 4, dstStep, s + ptrdiff_t(sx) * 3, srcStep, width, height);
}

#if defined(__x86_64__) || defined(__i386__)
// rectOf compiled for SSSE3, so that the shuffling rows inline into the loop over rows
// (a row function built for SSSE3 cannot inline into one that is not).
template <RowFunction Row, int SourceBits, int DestinationBits>
__attribute__((target("ssse3"), flatten)) void rectOfSsse3(const BlitContext& c, uint8_t* d, ptrdiff_t dstStep, int dx,
                                                  const uint8_t* s, ptrdiff_t srcStep, int sx, int width, int height) {
    rectOf<Row, SourceBits, DestinationBits>(c, d, dstStep, dx, s, srcStep, sx, width, height);
}

template <RowFunction Row, int SourceBits, int DestinationBits>
void rectOfDispatch(const BlitContext& c, uint8_t* d, ptrdiff_t dstStep, int dx, const uint8_t* s, ptrdiff_t srcStep,
                    int sx, int width, int height) {
    if (hasSsse3()) rectOfSsse3<Row, SourceBits, DestinationBits>(c, d, dstStep, dx, s, srcStep, sx, width, height);
    else rectOf<Row, SourceBits, DestinationBits>(c, d, dstStep, dx, s, srcStep, sx, width, height);
}
#endif

template <F S, F D, RasterOp R>
constexpr RectFunction pickRect() {
    constexpr RowFunction row = pickRow<S, D, R>();
    constexpr int sb = formatInfo(S).bitsPerPixel, db = formatInfo(D).bitsPerPixel;
    if constexpr (S == D && S != F::Mono && R == RasterOp::Copy) return &copyRect<S>;
    else if constexpr (S == F::Rgb24 && D == F::Argb32 && R == RasterOp::Copy) return &rgb24ToArgb32CopyRect;
#if defined(__x86_64__) || defined(__i386__)
    else if constexpr (S == F::Argb32 && D == F::Rgb24 && R != RasterOp::NotCopy) return &rectOfDispatch<row, sb, db>;
#endif
    else return &rectOf<row, sb, db>;
}

// A masked draw in one pass: each row is ANDed with the mask and then ORed with the
// colour source while it is in cache, which is what the two blits do one after the other.
template <F C, F D>
void maskPaintRect(const BlitContext& a, const BlitContext& p, uint8_t* d, ptrdiff_t dstStep, int dx,
                   const uint8_t* m, ptrdiff_t maskStep, int mx, const uint8_t* s, ptrdiff_t srcStep, int sx, int width,
                   int height) {
    constexpr RowFunction andRow = pickRow<F::Mono, D, RasterOp::And>();
    constexpr RowFunction paintRow = pickRow<C, D, RasterOp::Paint>();
    for (int j = 0; j < height; ++j, d += dstStep, m += maskStep, s += srcStep) {
        andRow(a, d, dx, m, mx, width);
        paintRow(p, d, dx, s, sx, width);
    }
}

// The masked draw through the rows of masked_rows.h, where the colour needs no conversion
// but the alpha byte dropped onto 24 bits; 8-bit indices only between identical tables.
template <F C, F D>
void maskedRowsRect(const BlitContext& a, const BlitContext& p, uint8_t* d, ptrdiff_t dstStep, int dx,
                    const uint8_t* m, ptrdiff_t maskStep, int mx, const uint8_t* s, ptrdiff_t srcStep, int sx,
                    int width, int height) {
    if (C == F::Index8 && !p.paletteIsIdentity) {
        maskPaintRect<C, D>(a, p, d, dstStep, dx, m, maskStep, mx, s, srcStep, sx, width, height);
        return;
    }
    const MaskedRect r{d, dstStep, dx, m, maskStep, mx, s, srcStep, sx, width, height, a.monoRaw[0], a.monoRaw[1]};
    if constexpr (D == F::Index8) maskedRows8(r);
    else if constexpr (D == F::Rgb555) maskedRows16(r);
    else if constexpr (D == F::Rgb24 && C == F::Argb32) maskedRows24From32(r);
    else if constexpr (D == F::Rgb24) maskedRows24(r);
    else maskedRows32(r);
}

template <F C, F D>
constexpr MaskPaintRectFunction pickMaskPaint() {
    if constexpr ((C == D && C != F::Mono) || (C == F::Argb32 && D == F::Rgb24)) return &maskedRowsRect<C, D>;
    else return &maskPaintRect<C, D>;
}

template <size_t... I>
constexpr std::array<MaskPaintRectFunction, kFormatCount * kFormatCount> makeMaskPaintTable(
    std::index_sequence<I...>) {
    return {pickMaskPaint<F(I / kFormatCount), F(I % kFormatCount)>()...};
}

constexpr std::array<MaskPaintRectFunction, kFormatCount * kFormatCount> kMaskedDrawKernels =
    makeMaskPaintTable(std::make_index_sequence<kFormatCount * kFormatCount>());

constexpr int kEntries = kFormatCount * kFormatCount * kRasterOpCount;

constexpr int entryIndex(int s, int d, int r) { return (s * kFormatCount + d) * kRasterOpCount + r; }

template <size_t... I>
constexpr std::array<RowFunction, kEntries> makeTable(std::index_sequence<I...>) {
    return {pickRow<F(I / (kFormatCount * kRasterOpCount)), F(I / kRasterOpCount % kFormatCount),
                    RasterOp(I % kRasterOpCount)>()...};
}

constexpr std::array<RowFunction, kEntries> kBlitRowKernels = makeTable(std::make_index_sequence<kEntries>());

template <size_t... I>
constexpr std::array<RectFunction, kEntries> makeRectTable(std::index_sequence<I...>) {
    return {pickRect<F(I / (kFormatCount * kRasterOpCount)), F(I / kRasterOpCount % kFormatCount),
                     RasterOp(I % kRasterOpCount)>()...};
}

constexpr std::array<RectFunction, kEntries> kBlitRectKernels = makeRectTable(std::make_index_sequence<kEntries>());

}  // namespace

RowFunction fastRowFunction(PixelFormat src, PixelFormat dst, RasterOp op) {
    return kBlitRowKernels[entryIndex(int(src), int(dst), int(op))];
}

RectFunction fastRectFunction(PixelFormat src, PixelFormat dst, RasterOp op) {
    return kBlitRectKernels[entryIndex(int(src), int(dst), int(op))];
}

MaskPaintRectFunction maskPaintRectFunction(PixelFormat colour, PixelFormat dst) {
    return kMaskedDrawKernels[size_t(int(colour) * kFormatCount + int(dst))];
}

}  // namespace soft
