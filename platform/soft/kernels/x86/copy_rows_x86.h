// The x86 kernels of the copied rows: same-format bytes in AVX2's 32-byte words, and 24 to
// 32 bits with SSSE3's and AVX2's byte shuffles. Included by copy_rows.cpp alone (their
// definitions are local to it), so that they inline into the loops compiled for them.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace soft {
namespace {

__attribute__((target("ssse3"))) inline __m128i copyLoad128(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
__attribute__((target("ssse3"))) inline void copyStore128(uint8_t* at, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
}
__attribute__((target("avx2"))) inline __m256i copyLoad256(const uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
__attribute__((target("avx2"))) inline void copyStore256(uint8_t* at, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
}

// 32-byte words, the last one ending at the row's end; shorter rows as two 16-byte words
// or less. Rows never overlap, so a word is stored twice at most, with the same bytes.
__attribute__((target("avx2"))) inline void copyBytesAvx2(uint8_t* out, const uint8_t* in, size_t n) {
    if (n < 32) {
        if (n < 16) return copyShort(out, in, n);
        const __m128i a = copyLoad128(in), b = copyLoad128(in + n - 16);
        copyStore128(out, a);
        copyStore128(out + n - 16, b);
        return;
    }
    const __m256i last = copyLoad256(in + n - 32);
    for (size_t i = 0; i + 32 < n; i += 32) copyStore256(out + i, copyLoad256(in + i));
    copyStore256(out + n - 32, last);
}

// 24 to 32 bits: a shuffle spreads four pixels of a 16-byte word into 16 bytes, alpha 00.
// Loads of 16 bytes for 12 would read past the row, so the last step loads the 16 bytes
// that end at the row's end and shuffles from 4 bytes on, rewriting pixels already done
// with the same values; a pixel the whole steps leave before it is copied on its own.
// Both return the pixels done (all, unless the row is too short).
__attribute__((target("ssse3"))) inline int rgb24ToArgb32Ssse3(uint8_t* out, const uint8_t* in, int width) {
    if (width < 6) return 0;
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i spreadEnd = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    int i = 0;
    for (; i + 6 <= width; i += 4)
        copyStore128(out + 4 * ptrdiff_t(i), _mm_shuffle_epi8(copyLoad128(in + 3 * ptrdiff_t(i)), spread));
    for (; i < width - 4; ++i) rgb24ToArgb32One(out, in, i);
    copyStore128(out + 4 * ptrdiff_t(width - 4), _mm_shuffle_epi8(copyLoad128(in + 3 * ptrdiff_t(width) - 16), spreadEnd));
    return width;
}

// Eight pixels a step: the two 16-byte words at their first and fifth pixel in the two
// lanes, shuffled alike.
__attribute__((target("avx2"))) inline int rgb24ToArgb32Avx2(uint8_t* out, const uint8_t* in, int width) {
    if (width < 8) return rgb24ToArgb32Ssse3(out, in, width);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i spreadEnd = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                               4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    // The second lane's load ends 4 bytes past its pixels: the loop stops in time.
    int i = 0;
    for (; 3 * (i + 8) + 4 <= 3 * width; i += 8) {
        const uint8_t* p = in + 3 * ptrdiff_t(i);
        const __m256i w = _mm256_inserti128_si256(_mm256_castsi128_si256(copyLoad128(p)), copyLoad128(p + 12), 1);
        copyStore256(out + 4 * ptrdiff_t(i), _mm256_shuffle_epi8(w, spread));
    }
    for (; i < width - 8; ++i) rgb24ToArgb32One(out, in, i);
    const uint8_t* p = in + 3 * ptrdiff_t(width - 8);
    const __m256i w =
        _mm256_inserti128_si256(_mm256_castsi128_si256(copyLoad128(p)), copyLoad128(in + 3 * ptrdiff_t(width) - 16), 1);
    copyStore256(out + 4 * ptrdiff_t(width - 8), _mm256_shuffle_epi8(w, spreadEnd));
    return width;
}

}  // namespace
}  // namespace soft

#endif
