// The copied rows (see copy_rows.h): portable loops, the x86 kernels of copy_rows_x86.h
// and the ladder that picks one per rectangle.
#include "platform/soft/kernels/copy_rows.h"

#include <cstring>

#include "platform/soft/kernels/instruction_sets.h"

namespace soft {

namespace {

// Rows this long go to memcpy, which copies long runs best; shorter ones (a sprite's) are
// copied inline. No row is fetched ahead: measured, in the benchmarks and in the scenes,
// fetching the next rows or a whole sprite's rows first only costs.
constexpr size_t kLongRow = 512;

template <size_t N>
struct Bytes {
    uint8_t byte[N];
};

// The n bytes (n <= 2N) as two words of N, the last ending at the end; both loaded first.
template <size_t N>
inline void copyTwoWords(uint8_t* out, const uint8_t* in, size_t n) {
    Bytes<N> a, b;
    std::memcpy(&a, in, N);
    std::memcpy(&b, in + n - N, N);
    std::memcpy(out, &a, N);
    std::memcpy(out + n - N, &b, N);
}

// Fewer than 16 bytes.
inline void copyShort(uint8_t* out, const uint8_t* in, size_t n) {
    if (n >= 8) copyTwoWords<8>(out, in, n);
    else if (n >= 4) copyTwoWords<4>(out, in, n);
    else if (n >= 2) copyTwoWords<2>(out, in, n);
    else if (n == 1) out[0] = in[0];
}

// 16-byte words, the last one ending at the row's end.
inline void copyBytesPlain(uint8_t* out, const uint8_t* in, size_t n) {
    if (n < 16) return copyShort(out, in, n);
    for (size_t i = 0; i + 16 < n; i += 16) copyTwoWords<16>(out + i, in + i, 16);
    copyTwoWords<16>(out + n - 16, in + n - 16, 16);
}

// Four 24-bit pixels into four 32-bit ones from 12 bytes, loaded and stored as whole words.
inline void rgb24ToArgb32Four(uint8_t* out, const uint8_t* in) {
    uint64_t low;
    uint32_t high;
    std::memcpy(&low, in, 8);
    std::memcpy(&high, in + 8, 4);
    const uint64_t p01 = (low & 0xFFFFFF) | ((low << 8) & 0x00FFFFFF00000000ull);
    const uint64_t p23 = (((low >> 48) | (uint64_t(high) << 16)) & 0xFFFFFF) | uint64_t(high >> 8) << 32;
    std::memcpy(out, &p01, 8);
    std::memcpy(out + 8, &p23, 8);
}

// Pixel i of the row.
inline void rgb24ToArgb32One(uint8_t* out, const uint8_t* in, int i) {
    const uint8_t* p = in + 3 * ptrdiff_t(i);
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    std::memcpy(out + 4 * ptrdiff_t(i), &v, 4);
}

// From pixel i to the end of the row.
inline void rgb24ToArgb32Plain(uint8_t* out, const uint8_t* in, int i, int width) {
    for (; i + 4 <= width; i += 4) rgb24ToArgb32Four(out + 4 * ptrdiff_t(i), in + 3 * ptrdiff_t(i));
    for (; i < width; ++i) rgb24ToArgb32One(out, in, i);
}

}  // namespace

}  // namespace soft

#include "platform/soft/kernels/x86/copy_rows_x86.h"

namespace soft {

namespace {

template <InstructionSets L>
inline void copyRowsAt(uint8_t* d, ptrdiff_t dstStep, const uint8_t* s, ptrdiff_t srcStep, size_t n, int height) {
    for (int j = 0; j < height; ++j, d += dstStep, s += srcStep) {
        if (n > kLongRow) std::memcpy(d, s, n);
#if defined(__x86_64__) || defined(__i386__)
        else if constexpr (L >= InstructionSets::Avx2) copyBytesAvx2(d, s, n);
#endif
        else copyBytesPlain(d, s, n);
    }
}

template <InstructionSets L>
inline void rgb24ToArgb32RowsAt(uint8_t* d, ptrdiff_t dstStep, const uint8_t* s, ptrdiff_t srcStep, int width,
                                int height) {
    for (int j = 0; j < height; ++j, d += dstStep, s += srcStep) {
        int i = 0;
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (L >= InstructionSets::Avx2) i = rgb24ToArgb32Avx2(d, s, width);
        else if constexpr (L >= InstructionSets::Ssse3) i = rgb24ToArgb32Ssse3(d, s, width);
#endif
        rgb24ToArgb32Plain(d, s, i, width);
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"), flatten)) void copyRowsAvx2(uint8_t* d, ptrdiff_t dstStep, const uint8_t* s,
                                                           ptrdiff_t srcStep, size_t n, int height) {
    copyRowsAt<InstructionSets::Avx2>(d, dstStep, s, srcStep, n, height);
}
__attribute__((target("avx2"), flatten)) void rgb24ToArgb32RowsAvx2(uint8_t* d, ptrdiff_t dstStep, const uint8_t* s,
                                                                    ptrdiff_t srcStep, int width, int height) {
    rgb24ToArgb32RowsAt<InstructionSets::Avx2>(d, dstStep, s, srcStep, width, height);
}
__attribute__((target("ssse3"), flatten)) void rgb24ToArgb32RowsSsse3(uint8_t* d, ptrdiff_t dstStep,
                                                                      const uint8_t* s, ptrdiff_t srcStep, int width,
                                                                      int height) {
    rgb24ToArgb32RowsAt<InstructionSets::Ssse3>(d, dstStep, s, srcStep, width, height);
}
#endif

}  // namespace

void copyRows(uint8_t* dst, ptrdiff_t dstStep, const uint8_t* src, ptrdiff_t srcStep, size_t rowBytes, int height) {
#if defined(__x86_64__) || defined(__i386__)
    if (instructionSets() >= InstructionSets::Avx2) return copyRowsAvx2(dst, dstStep, src, srcStep, rowBytes, height);
#endif
    copyRowsAt<InstructionSets::Plain>(dst, dstStep, src, srcStep, rowBytes, height);
}

void rgb24ToArgb32Rows(uint8_t* dst, ptrdiff_t dstStep, const uint8_t* src, ptrdiff_t srcStep, int width, int height) {
#if defined(__x86_64__) || defined(__i386__)
    switch (instructionSets()) {
        case InstructionSets::Avx2: return rgb24ToArgb32RowsAvx2(dst, dstStep, src, srcStep, width, height);
        case InstructionSets::Ssse3: return rgb24ToArgb32RowsSsse3(dst, dstStep, src, srcStep, width, height);
        case InstructionSets::Plain: break;
    }
#endif
    rgb24ToArgb32RowsAt<InstructionSets::Plain>(dst, dstStep, src, srcStep, width, height);
}

}  // namespace soft
