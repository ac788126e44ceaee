// The x86 steps of the masked draw's rows: SSSE3 (16-byte words) and AVX2 (32-byte words).
// Each takes a row from pixel i, does as many whole steps as fit and returns where it
// stopped; masked_rows.cpp does the rest. Included there alone (their definitions are
// local to it), so that they inline into the rectangles compiled for their instructions.
//
// A step's keep bytes come from the mask's bits spread over its pixels' bytes (all ones
// where the bit is 1): in AVX2's 32-pixel steps each byte picks its pixel's mask byte with
// a shuffle and tests its bit; in the narrower steps a mask byte's entry of kMaskSpread
// gives eight pixels' bytes. The keep rule of the shape (masked_rows.cpp) turns them into
// the destination's raw values, and each word of the destination is loaded, ANDed, ORed
// with the colour and stored once.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace soft {
namespace {

__attribute__((target("ssse3"))) inline __m128i load128(const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}
__attribute__((target("ssse3"))) inline void store128(void* at, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(at), v);
}
__attribute__((target("avx2"))) inline __m256i load256(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}
__attribute__((target("avx2"))) inline void store256(void* at, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(at), v);
}

// The four mask bytes of pixels i .. i + 31, the first in the lowest byte.
inline uint32_t maskWord(const RowStart& row, int i) {
    uint32_t w;
    std::memcpy(&w, row.mask + (i >> 3), 4);
    return w;
}

// For 32 pixels of B bytes: which byte of the broadcast mask word, and which bit of it,
// each of their bytes belongs to (the shuffle stays within 16-byte lanes, which each hold
// the whole word).
template <int B>
struct BitOfByte {
    alignas(32) uint8_t byteOf[B][32];
    alignas(32) uint8_t bitOf[B][32];
};
template <int B>
constexpr BitOfByte<B> makeBitOfByte() {
    BitOfByte<B> t{};
    for (int j = 0; j < 32 * B; ++j) {
        const int pixel = j / B;
        t.byteOf[j / 32][j % 32] = uint8_t(pixel / 8);
        t.bitOf[j / 32][j % 32] = uint8_t(0x80 >> (pixel % 8));
    }
    return t;
}
template <int B>
inline constexpr BitOfByte<B> kBitOfByte = makeBitOfByte<B>();

// Words w and w + 1 of a raw value's pattern (patternWord) as one 16-byte word, and words
// w .. w + 3 as one 32-byte word.
template <int B>
__attribute__((target("ssse3"))) inline __m128i pattern128(uint32_t raw, int w) {
    return _mm_set_epi64x(int64_t(patternWord<B>(raw, w + 1)), int64_t(patternWord<B>(raw, w)));
}
template <int B>
__attribute__((target("avx2"))) inline __m256i pattern256(uint32_t raw, int w) {
    return _mm256_set_epi64x(int64_t(patternWord<B>(raw, w + 3)), int64_t(patternWord<B>(raw, w + 2)),
                             int64_t(patternWord<B>(raw, w + 1)), int64_t(patternWord<B>(raw, w)));
}

// The keep bytes from the spread bits by the shape's rule.
template <class S>
__attribute__((target("ssse3"))) inline __m128i keepOf(__m128i spread, __m128i flip, __m128i zero) {
    if constexpr (S::kRule == KeepRule::Spread) return spread;
    else if constexpr (S::kRule == KeepRule::Masked) return _mm_and_si128(spread, flip);
    else return _mm_xor_si128(_mm_and_si128(spread, flip), zero);
}
template <class S>
__attribute__((target("avx2"))) inline __m256i keepOf(__m256i spread, __m256i flip, __m256i zero) {
    if constexpr (S::kRule == KeepRule::Spread) return spread;
    else if constexpr (S::kRule == KeepRule::Masked) return _mm256_and_si256(spread, flip);
    else return _mm256_xor_si256(_mm256_and_si256(spread, flip), zero);
}
__attribute__((target("ssse3"))) inline void apply(uint8_t* d, __m128i keep, __m128i colour) {
    store128(d, _mm_or_si128(_mm_and_si128(load128(d), keep), colour));
}
__attribute__((target("avx2"))) inline void apply(uint8_t* d, __m256i keep, __m256i colour) {
    store256(d, _mm256_or_si256(_mm256_and_si256(load256(d), keep), colour));
}

template <class S>
__attribute__((target("ssse3"))) inline int ssse3Steps(const RowStart& row, int i, int width, const KeepPattern& k) {
    constexpr int B = S::B, CB = S::CB;
    // The pattern's 16-byte words from a pixel boundary: B of them repeat (B = 3), else one.
    __m128i flip[3], zero[3];
    for (int w = 0; w < 3; ++w) flip[w] = pattern128<B>(k.flip, 2 * w), zero[w] = pattern128<B>(k.zero, 2 * w);
    if constexpr (B == 4) {
        for (; i + 8 <= width; i += 8) {
            const MaskSpread<4>& s = kMaskSpread<4>[row.mask[i >> 3]];
            uint8_t* d = row.d + ptrdiff_t(i) * 4;
            const uint8_t* c = row.c + ptrdiff_t(i) * 4;
            apply(d, keepOf<S>(load128(&s.word[0]), flip[0], zero[0]), load128(c));
            apply(d + 16, keepOf<S>(load128(&s.word[2]), flip[0], zero[0]), load128(c + 16));
        }
    } else if constexpr (B == 2) {
        for (; i + 8 <= width; i += 8) {
            const MaskSpread<2>& s = kMaskSpread<2>[row.mask[i >> 3]];
            apply(row.d + ptrdiff_t(i) * 2, keepOf<S>(load128(&s), flip[0], zero[0]), load128(row.c + ptrdiff_t(i) * 2));
        }
    } else if constexpr (B == 1) {
        for (; i + 16 <= width; i += 16) {
            const uint64_t s0 = kMaskSpread<1>[row.mask[i >> 3]].word[0];
            const uint64_t s1 = kMaskSpread<1>[row.mask[(i >> 3) + 1]].word[0];
            apply(row.d + i, keepOf<S>(_mm_set_epi64x(int64_t(s1), int64_t(s0)), flip[0], zero[0]), load128(row.c + i));
        }
    } else {
        // Sixteen pixels: three 16-byte words of the destination, their keep words from
        // the two mask bytes' 24-byte entries.
        const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        for (; i + 16 <= width; i += 16) {
            const MaskSpread<3>& s0 = kMaskSpread<3>[row.mask[i >> 3]];
            const MaskSpread<3>& s1 = kMaskSpread<3>[row.mask[(i >> 3) + 1]];
            const __m128i spread[3] = {_mm_set_epi64x(int64_t(s0.word[1]), int64_t(s0.word[0])),
                                       _mm_set_epi64x(int64_t(s1.word[0]), int64_t(s0.word[2])),
                                       _mm_set_epi64x(int64_t(s1.word[2]), int64_t(s1.word[1]))};
            const uint8_t* c = row.c + ptrdiff_t(i) * CB;
            __m128i colour[3];
            if constexpr (CB == 3) {
                for (int w = 0; w < 3; ++w) colour[w] = load128(c + 16 * w);
            } else {
                const __m128i p0 = _mm_shuffle_epi8(load128(c), pack), p1 = _mm_shuffle_epi8(load128(c + 16), pack);
                const __m128i p2 = _mm_shuffle_epi8(load128(c + 32), pack), p3 = _mm_shuffle_epi8(load128(c + 48), pack);
                colour[0] = _mm_or_si128(p0, _mm_slli_si128(p1, 12));
                colour[1] = _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8));
                colour[2] = _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4));
            }
            uint8_t* d = row.d + ptrdiff_t(i) * 3;
            for (int w = 0; w < 3; ++w) apply(d + 16 * w, keepOf<S>(spread[w], flip[w], zero[w]), colour[w]);
        }
    }
    return i;
}

template <class S>
__attribute__((target("avx2"))) inline int avx2Steps(const RowStart& row, int i, int width, const KeepPattern& k) {
    constexpr int B = S::B, CB = S::CB;
    {
        // Thirty-two pixels: B 32-byte words, each byte testing its pixel's bit in the four
        // mask bytes. (Measured: faster than B table entries put together.)
        __m256i flip[B], zero[B];
        for (int w = 0; w < B; ++w) flip[w] = pattern256<B>(k.flip, 4 * w), zero[w] = pattern256<B>(k.zero, 4 * w);
        const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                              0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        // Each packed lane holds dwords 0-2 (pixels 0-3) and 4-6 (pixels 4-7) of its eight.
        const __m256i first = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 1);
        const __m256i second = _mm256_setr_epi32(2, 4, 5, 6, 0, 1, 2, 4);
        const __m256i third = _mm256_setr_epi32(5, 6, 0, 1, 2, 4, 5, 6);
        for (; i + 32 <= width; i += 32) {
            const __m256i word = _mm256_set1_epi32(int32_t(maskWord(row, i)));
            const uint8_t* c = row.c + ptrdiff_t(i) * CB;
            __m256i colour[B];
            if constexpr (B == CB) {
                for (int w = 0; w < B; ++w) colour[w] = load256(c + 32 * w);
            } else {
                const __m256i s0 = _mm256_shuffle_epi8(load256(c), pack);
                const __m256i s1 = _mm256_shuffle_epi8(load256(c + 32), pack);
                const __m256i s2 = _mm256_shuffle_epi8(load256(c + 64), pack);
                const __m256i s3 = _mm256_shuffle_epi8(load256(c + 96), pack);
                colour[0] = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s0, first),
                                               _mm256_permutevar8x32_epi32(s1, first), 0xC0);
                colour[1] = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s1, second),
                                               _mm256_permutevar8x32_epi32(s2, second), 0xF0);
                colour[2] = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s2, third),
                                               _mm256_permutevar8x32_epi32(s3, third), 0xFC);
            }
            uint8_t* d = row.d + ptrdiff_t(i) * B;
            for (int w = 0; w < B; ++w) {
                const __m256i bit = load256(kBitOfByte<B>.bitOf[w]);
                const __m256i spread = _mm256_cmpeq_epi8(
                    _mm256_and_si256(_mm256_shuffle_epi8(word, load256(kBitOfByte<B>.byteOf[w])), bit), bit);
                apply(d + 32 * w, keepOf<S>(spread, flip[w], zero[w]), colour[w]);
            }
        }
    }
    if constexpr (B == 4 || B == 2) {
        // What is left in 32-byte words of eight (sixteen) pixels, their keep bytes one (two)
        // table entries.
        const __m256i flip = pattern256<B>(k.flip, 0), zero = pattern256<B>(k.zero, 0);
        constexpr int kStep = 32 / B;
        for (; i + kStep <= width; i += kStep) {
            __m256i spread;
            if constexpr (B == 4) {
                spread = load256(&kMaskSpread<4>[row.mask[i >> 3]]);
            } else {
                spread = _mm256_inserti128_si256(_mm256_castsi128_si256(load128(&kMaskSpread<2>[row.mask[i >> 3]])),
                                                 load128(&kMaskSpread<2>[row.mask[(i >> 3) + 1]]), 1);
            }
            apply(row.d + ptrdiff_t(i) * B, keepOf<S>(spread, flip, zero), load256(row.c + ptrdiff_t(i) * B));
        }
    }
    return i;
}

}  // namespace
}  // namespace soft

#endif
