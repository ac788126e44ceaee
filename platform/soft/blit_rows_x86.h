// The x86 kernels of the fast rows: SSSE3 and AVX2 loops over raw rows, each compiled for
// its instructions. Each returns how many pixels it did; the rows of blit_rows.cpp, which
// choose a kernel only where the processor has its instructions, do the rest. Included
// there alone (their definitions are local to it), so that the kernels inline into the
// loops compiled for them.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "platform/soft/mask_bytes.h"
#include "platform/soft/raster_op.h"

namespace soft {
namespace {

// The 24 <-> 32-bit rows with SSSE3's byte shuffle. 32 to 24 bits: sixteen pixels make
// three whole 16-byte words of the destination, each loaded and stored once (stores that
// overlap the next load would stall it). 24 to 32 bits: four pixels per 16-byte load,
// which reads 4 bytes past them, so that loop stops 6 pixels before the end of the row.
template <RasterOp R>
__attribute__((target("ssse3"))) int argb32ToRgb24Ssse3(uint8_t* out, const uint8_t* in, int width) {
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    int i = 0;
    for (; i + 16 <= width; i += 16, in += 64, out += 48) {
        const __m128i p0 = _mm_shuffle_epi8(load(in), pack), p1 = _mm_shuffle_epi8(load(in + 16), pack);
        const __m128i p2 = _mm_shuffle_epi8(load(in + 32), pack), p3 = _mm_shuffle_epi8(load(in + 48), pack);
        __m128i w[3] = {_mm_or_si128(p0, _mm_slli_si128(p1, 12)),
                        _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)),
                        _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4))};
        for (int k = 0; k < 3; ++k) {
            if constexpr (R == RasterOp::And) w[k] = _mm_and_si128(load(out + 16 * k), w[k]);
            else if constexpr (R == RasterOp::Paint) w[k] = _mm_or_si128(load(out + 16 * k), w[k]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), w[k]);
        }
    }
    return i;
}

__attribute__((target("ssse3"))) int rgb24ToArgb32Ssse3(uint8_t* out, const uint8_t* in, int width) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int i = 0;
    for (; i + 6 <= width; i += 4, in += 12, out += 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(w, spread));
    }
    return i;
}

// The 32-bit sprite through its mask onto 24 bits with the usual mask colours, sixteen
// pixels at a time: the mask's two bytes pick their keep words from the table, the
// colour pixels are packed as in argb32ToRgb24Ssse3, and each 16-byte word of the
// destination is loaded, ANDed, ORed and stored once. Returns the pixels done.
__attribute__((target("ssse3"))) int maskPaint32To24Ssse3(uint8_t* out, const uint8_t* mask, int mx,
                                                         const uint8_t* in, int width) {
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    auto load = [](const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); };
    int i = 0;
    for (; i + 16 <= width; i += 16, in += 64, out += 48) {
        const uint32_t b0 = monoByteAt(mask, mx + i), b1 = monoByteAt(mask, mx + i + 8);
        const Rgb24Keep& k0 = kRgb24Keep[b0];
        const Rgb24Keep& k1 = kRgb24Keep[b1];
        const __m128i keep[3] = {load(&k0.word[0]),
                                 _mm_set_epi64x(int64_t(k1.word[0]), int64_t(k0.word[2])),
                                 load(&k1.word[1])};
        const __m128i p0 = _mm_shuffle_epi8(load(in), pack), p1 = _mm_shuffle_epi8(load(in + 16), pack);
        const __m128i p2 = _mm_shuffle_epi8(load(in + 32), pack), p3 = _mm_shuffle_epi8(load(in + 48), pack);
        const __m128i w[3] = {_mm_or_si128(p0, _mm_slli_si128(p1, 12)),
                              _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)),
                              _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4))};
        for (int k = 0; k < 3; ++k) {
            const __m128i v = _mm_or_si128(_mm_and_si128(load(out + 16 * k), keep[k]), w[k]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), v);
        }
    }
    return i;
}

// The same with AVX2, thirty-two pixels at a time. The keep bytes come straight from the
// mask bits: each byte of the destination picks its pixel's mask byte (a shuffle of the
// broadcast mask word) and tests its pixel's bit. The colour pixels are packed in each
// lane by a shuffle and moved into place a dword at a time.
__attribute__((target("avx2"))) inline __m256i load256(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) int maskPaint32To24Avx2(uint8_t* out, const uint8_t* mask, int mx,
                                                       const uint8_t* in, int width) {
    alignas(32) static constexpr auto kKeep = [] {
        struct {
            uint8_t byteOf[3][32], bitOf[3][32];
        } t{};
        for (int j = 0; j < 96; ++j) {
            const int pixel = j / 3;
            t.byteOf[j / 32][j % 32] = uint8_t(pixel / 8);
            t.bitOf[j / 32][j % 32] = uint8_t(0x80 >> (pixel % 8));
        }
        return t;
    }();
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // Each packed lane holds dwords 0-2 (pixels 0-3) and 4-6 (pixels 4-7) of its eight.
    const __m256i first = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 1), second = _mm256_setr_epi32(2, 4, 5, 6, 0, 1, 2, 4);
    const __m256i third = _mm256_setr_epi32(5, 6, 0, 1, 2, 4, 5, 6);
    int i = 0;
    for (; i + 32 <= width; i += 32, in += 128, out += 96) {
        uint32_t bits;
        if ((mx & 7) == 0) {
            std::memcpy(&bits, mask + ((mx + i) >> 3), 4);  // the mask's own bytes, in order
        } else {
            bits = monoByteAt(mask, mx + i) | monoByteAt(mask, mx + i + 8) << 8 | monoByteAt(mask, mx + i + 16) << 16 |
                   monoByteAt(mask, mx + i + 24) << 24;
        }
        const __m256i word = _mm256_set1_epi32(int32_t(bits));
        const __m256i s0 = _mm256_shuffle_epi8(load256(in), pack);
        const __m256i s1 = _mm256_shuffle_epi8(load256(in + 32), pack);
        const __m256i s2 = _mm256_shuffle_epi8(load256(in + 64), pack);
        const __m256i s3 = _mm256_shuffle_epi8(load256(in + 96), pack);
        const __m256i colour[3] = {
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s0, first), _mm256_permutevar8x32_epi32(s1, first), 0xC0),
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s1, second), _mm256_permutevar8x32_epi32(s2, second),
                               0xF0),
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s2, third), _mm256_permutevar8x32_epi32(s3, third), 0xFC)};
        for (int k = 0; k < 3; ++k) {
            const __m256i bit = load256(kKeep.bitOf[k]);
            const __m256i keep =
                _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(word, load256(kKeep.byteOf[k])), bit), bit);
            const __m256i v = _mm256_or_si256(_mm256_and_si256(load256(out + 32 * k), keep), colour[k]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k), v);
        }
    }
    return i;
}

}  // namespace
}  // namespace soft

#endif
