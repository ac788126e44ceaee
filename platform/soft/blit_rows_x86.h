// The x86 kernels of the fast rows: SSSE3 and AVX2 loops over raw rows, each compiled for
// its instructions. Each returns how many pixels it did; the rows of blit_rows.cpp, which
// choose a kernel only where the instruction sets in force (instruction_sets.h) include
// its own, do the rest. Included
// there alone (their definitions are local to it), so that the kernels inline into the
// loops compiled for them.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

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

}  // namespace
}  // namespace soft

#endif
