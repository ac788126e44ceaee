// The x86 kernels of the fast rows: SSSE3 loops over raw rows, each compiled for its
// instructions (the masked draw's and the copies' kernels have files of their own). Each
// returns how many pixels it did; the rows of blit_rows.cpp, which choose a kernel only
// where the instruction sets in force (instruction_sets.h) include its own, do the rest.
// Included there alone (their definitions are local to it), so that the kernels inline
// into the loops compiled for them.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "platform/soft/blit/raster_op.h"

namespace soft {
namespace {

// The 32- to 24-bit rows with SSSE3's byte shuffle: sixteen pixels make three whole
// 16-byte words of the destination, each loaded and stored once (stores that overlap the
// next load would stall it).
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

}  // namespace
}  // namespace soft

#endif
