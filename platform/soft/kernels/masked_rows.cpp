// The masked draw's rows (see masked_rows.h): the portable rows, the rectangles of each
// instruction-set level and the ladder that picks one per rectangle.
#include "platform/soft/kernels/masked_rows.h"

#include <algorithm>
#include <cstring>

#include "platform/soft/gdi/pixel_format.h"
#include "platform/soft/kernels/instruction_sets.h"
#include "platform/soft/kernels/mask_bytes.h"

namespace soft {

namespace {

// Word w of eight pixels of one raw value of B bytes, as little-endian 8-byte words (for 24
// bits the bytes 8w .. 8w + 7 of the pattern B G R B G R ...). Built from the value alone:
// a pattern stored bytewise and loaded as words would wait for the stores to drain.
template <int B>
constexpr uint64_t patternWord(uint32_t raw, int w) {
    const uint64_t p = B == 4 ? raw : raw & ((1ull << (8 * B)) - 1);
    if constexpr (B == 1) return p * 0x0101010101010101ull;
    else if constexpr (B == 2) return p * 0x0001000100010001ull;
    else if constexpr (B == 4) return p | p << 32;
    else if (w % 3 == 0) return p | p << 24 | p << 48;
    else if (w % 3 == 1) return p >> 16 | p << 8 | p << 32 | p << 56;
    else return p >> 8 | p << 16 | p << 40;
}

// How the keep bytes follow from the mask's bits spread over the pixels' bytes (all ones
// where a bit is 1): with the usual mask colours a 0 clears (keepZero 0) and a 1 keeps
// either everything (Spread: keep = spread) or the colour bits (Masked: keep = spread &
// keepOne); other colours take keep = (spread & (keepZero ^ keepOne)) ^ keepZero.
enum class KeepRule { Spread, Masked, Any };

struct KeepPattern {
    uint32_t zero, flip;  // keepZero, keepZero ^ keepOne
};

// What a row's kernels are built for: B bytes a destination pixel, CB a colour pixel, and
// the keep rule.
template <int BytesPerPixel, int ColourBytesPerPixel, KeepRule Rule>
struct Shape {
    static constexpr int B = BytesPerPixel, CB = ColourBytesPerPixel;
    static constexpr KeepRule kRule = Rule;
    // Whether the destination's rows are fetched a few rows ahead. Measured: it helps the
    // 24-bit rows, whose shuffles keep the next row's loads from starting early, and only
    // costs the others.
    static constexpr bool kFetchAhead = BytesPerPixel == 3;

    // The 8-byte word w of eight pixels' keep bytes from their spread bits.
    static uint64_t keepWord(uint64_t spread, const uint64_t (&flip)[B], const uint64_t (&zero)[B], int w) {
        if constexpr (Rule == KeepRule::Spread) return spread;
        else if constexpr (Rule == KeepRule::Masked) return spread & flip[w];
        else return (spread & flip[w]) ^ zero[w];
    }
};

inline uint64_t load64(const void* at) {
    uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
}
inline void store64(void* at, uint64_t v) { std::memcpy(at, &v, 8); }

// The B 8-byte words of eight colour pixels in the destination format: their own bytes, or
// from 32 bits onto 24 the low three bytes of each.
template <int B, int CB>
inline void colourWords(const uint8_t* c, uint64_t (&out)[B]) {
    if constexpr (B == CB) {
        std::memcpy(out, c, 8 * B);
    } else {
        static_assert(B == 3 && CB == 4);
        uint8_t packed[24];
        for (int half = 0; half < 2; ++half) {
            const uint64_t p01 = load64(c + 16 * half), p23 = load64(c + 16 * half + 8);
            const uint64_t low = (p01 & 0xFFFFFF) | ((p01 >> 8) & 0xFFFFFF000000ull) | (p23 << 48);
            const uint32_t high = uint32_t((p23 >> 16) & 0xFF) | uint32_t(p23 >> 32) << 8;
            std::memcpy(packed + 12 * half, &low, 8);
            std::memcpy(packed + 12 * half + 8, &high, 4);
        }
        std::memcpy(out, packed, 24);
    }
}

// One row's first pixel in each bitmap; the mask's in bit 7 of its first byte.
struct RowStart {
    uint8_t* d;
    const uint8_t* mask;
    const uint8_t* c;
};

// Eight pixels (one mask byte) at a time in 8-byte words, from pixel i; returns where it stopped.
template <class S>
inline int plainGroups(const RowStart& row, int i, int width, const KeepPattern& k) {
    constexpr int B = S::B, CB = S::CB;
    uint64_t zero[B], flip[B];
    for (int w = 0; w < B; ++w) zero[w] = patternWord<B>(k.zero, w), flip[w] = patternWord<B>(k.flip, w);
    for (; i + 8 <= width; i += 8) {
        const MaskSpread<B>& spread = kMaskSpread<B>[row.mask[i >> 3]];
        uint64_t colour[B];
        colourWords<B, CB>(row.c + ptrdiff_t(i) * CB, colour);
        uint8_t* at = row.d + ptrdiff_t(i) * B;
        for (int w = 0; w < B; ++w)
            store64(at + 8 * w, (load64(at + 8 * w) & S::keepWord(spread.word[w], flip, zero, w)) | colour[w]);
    }
    return i;
}

template <int B>
constexpr PixelFormat kFormatOf = B == 1 ? PixelFormat::Index8 : B == 2 ? PixelFormat::Rgb555
                                 : B == 3                     ? PixelFormat::Rgb24
                                                              : PixelFormat::Argb32;

// The pixels from i to the end of the row, one at a time.
template <class S>
inline void plainPixels(const RowStart& row, int i, int width, uint32_t keepZero, uint32_t keepOne) {
    using D = Pixel<kFormatOf<S::B>>;
    using C = Pixel<kFormatOf<S::CB>>;
    for (; i < width; ++i) {
        const uint32_t keep = Pixel<PixelFormat::Mono>::read(row.mask, i) ? keepOne : keepZero;
        D::write(row.d, i, (D::read(row.d, i) & keep) | C::read(row.c, i));
    }
}

}  // namespace

}  // namespace soft

#include "platform/soft/kernels/x86/masked_rows_x86.h"

namespace soft {

namespace {

// What a row's widest steps leave, out of line: the row loops then keep their registers
// for the widest steps (measured: with the narrower steps inlined the loops spill). A
// sprite's rows are as a rule a whole number of the widest steps.
template <class S>
[[gnu::noinline]] void plainRowTail(uint8_t* d, const uint8_t* mask, const uint8_t* c, int i, int width,
                                    KeepPattern k, uint32_t keepZero, uint32_t keepOne) {
    const RowStart row{d, mask, c};
    i = plainGroups<S>(row, i, width, k);
    plainPixels<S>(row, i, width, keepZero, keepOne);
}

#if defined(__x86_64__) || defined(__i386__)
template <class S>
__attribute__((target("ssse3"), noinline)) void ssse3RowTail(uint8_t* d, const uint8_t* mask, const uint8_t* c, int i,
                                                             int width, KeepPattern k, uint32_t keepZero,
                                                             uint32_t keepOne) {
    const RowStart row{d, mask, c};
    i = ssse3Steps<S>(row, i, width, k);
    i = plainGroups<S>(row, i, width, k);
    plainPixels<S>(row, i, width, keepZero, keepOne);
}
#endif

// One row: the widest steps the level allows first, then the narrower ones, then the
// pixels left over.
template <InstructionSets L, class S>
inline void maskedRow(const RowStart& row, int width, const KeepPattern& k, uint32_t keepZero, uint32_t keepOne) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (L >= InstructionSets::Avx2) {
        const int i = avx2Steps<S>(row, 0, width, k);
        if (i != width) ssse3RowTail<S>(row.d, row.mask, row.c, i, width, k, keepZero, keepOne);
        return;
    } else if constexpr (L >= InstructionSets::Ssse3) {
        const int i = ssse3Steps<S>(row, 0, width, k);
        if (i != width) plainRowTail<S>(row.d, row.mask, row.c, i, width, k, keepZero, keepOne);
        return;
    }
#endif
    plainPixels<S>(row, plainGroups<S>(row, 0, width, k), width, keepZero, keepOne);
}

// A mask row that does not start on a byte is shifted into whole bytes this many pixels
// at a time (a whole number of every kernel's steps).
constexpr int kRealignedPixels = 256;

// The rows of a rectangle, `mask` pointing at the byte of each row's first pixel and
// `shift` its bit there. The rectangle's fields are read once (the destination's byte
// stores may alias them as far as the compiler knows) and the rows loop in one of two
// ways, each kept simple: a mask row that starts on a byte is read as it is; any other is
// shifted into whole bytes first, kRealignedPixels at a time.
template <InstructionSets L, class S, bool Shifted>
inline void maskedRows(const MaskedRect& r, const uint8_t* m, int shift) {
    const KeepPattern k{r.keepZero, r.keepZero ^ r.keepOne};
    const uint32_t keepZero = r.keepZero, keepOne = r.keepOne;
    const ptrdiff_t dstStep = r.dstStep, maskStep = r.maskStep, colourStep = r.colourStep;
    const int width = r.width, height = r.height;
    uint8_t* d = r.dst + ptrdiff_t(r.dx) * S::B;
    const uint8_t* c = r.colour + ptrdiff_t(r.cx) * S::CB;
    const ptrdiff_t ahead = 3 * dstStep, last = ptrdiff_t(width) * S::B - 1, middle = last / 2;
    for (int left = height; left > 0; --left, d += dstStep, m += maskStep, c += colourStep) {
        if (S::kFetchAhead && left > 3) {
            __builtin_prefetch(d + ahead, 1);
            __builtin_prefetch(d + ahead + middle, 1);
            __builtin_prefetch(d + ahead + last, 1);
        }
        if constexpr (!Shifted) {
            maskedRow<L, S>(RowStart{d, m, c}, width, k, keepZero, keepOne);
        } else {
            for (int at = 0; at < width; at += kRealignedPixels) {
                const int n = std::min(kRealignedPixels, width - at);
                uint8_t bytes[kRealignedPixels / 8];
                for (int b = 0; 8 * b < n; ++b)
                    bytes[b] = uint8_t(monoBitsAt(m, shift + at + 8 * b, std::min(8, n - 8 * b)));
                maskedRow<L, S>(RowStart{d + ptrdiff_t(at) * S::B, bytes, c + ptrdiff_t(at) * S::CB}, n, k, keepZero,
                                keepOne);
            }
        }
    }
}

template <InstructionSets L, class S>
inline void maskedRect(const MaskedRect& r) {
    const uint8_t* m = r.mask + (r.mx >> 3);
    if ((r.mx & 7) == 0) maskedRows<L, S, false>(r, m, 0);
    else maskedRows<L, S, true>(r, m, r.mx & 7);
}

template <InstructionSets L, int B, int CB>
inline void maskedRectOfShape(const MaskedRect& r) {
    constexpr uint32_t full = formatInfo(kFormatOf<B>).fullMask;
    if (r.keepZero == 0 && r.keepOne == full) maskedRect<L, Shape<B, CB, KeepRule::Spread>>(r);
    else if (r.keepZero == 0) maskedRect<L, Shape<B, CB, KeepRule::Masked>>(r);
    else maskedRect<L, Shape<B, CB, KeepRule::Any>>(r);
}

// Each level's rectangles compiled for its instructions, so that its steps inline into them.
template <int B, int CB>
void maskedRectPlain(const MaskedRect& r) {
    maskedRectOfShape<InstructionSets::Plain, B, CB>(r);
}

#if defined(__x86_64__) || defined(__i386__)
template <int B, int CB>
__attribute__((target("ssse3"), flatten)) void maskedRectSsse3(const MaskedRect& r) {
    maskedRectOfShape<InstructionSets::Ssse3, B, CB>(r);
}

template <int B, int CB>
__attribute__((target("avx2"), flatten)) void maskedRectAvx2(const MaskedRect& r) {
    maskedRectOfShape<InstructionSets::Avx2, B, CB>(r);
}
#endif

template <int B, int CB>
void maskedRectLadder(const MaskedRect& r) {
#if defined(__x86_64__) || defined(__i386__)
    switch (instructionSets()) {
        case InstructionSets::Avx2: maskedRectAvx2<B, CB>(r); return;
        case InstructionSets::Ssse3: maskedRectSsse3<B, CB>(r); return;
        case InstructionSets::Plain: break;
    }
#endif
    maskedRectPlain<B, CB>(r);
}

}  // namespace

void maskedRows8(const MaskedRect& r) { maskedRectLadder<1, 1>(r); }
void maskedRows16(const MaskedRect& r) { maskedRectLadder<2, 2>(r); }
void maskedRows24(const MaskedRect& r) { maskedRectLadder<3, 3>(r); }
void maskedRows32(const MaskedRect& r) { maskedRectLadder<4, 4>(r); }
void maskedRows24From32(const MaskedRect& r) { maskedRectLadder<3, 4>(r); }

}  // namespace soft
