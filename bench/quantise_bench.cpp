// Benchmark of blits onto fresh 8-bit bitmaps whose colour table is not the cube.
//
// Each iteration makes an 8-bit DIB section with a grey ramp (or, for comparison, the
// cube), blits a 64 x 64 noise picture from 32 bits onto it and deletes it, as a caller
// does that makes its 8-bit bitmaps as it goes. Such a destination needs the table's
// 32,768-entry quantise map; the cube's is built once for the process.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "platform/win32.h"

namespace {

constexpr int kSide = 64;

struct Info {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

Info tableInfo(bool cube, int bitCount) {
    Info info;
    std::memset(&info, 0, sizeof info);
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = kSide;
    info.header.biHeight = -kSide;
    info.header.biPlanes = 1;
    info.header.biBitCount = WORD(bitCount);
    info.header.biCompression = BI_RGB;
    for (int i = 0; i < 256; ++i) {
        if (cube) {
            if (i < 216) info.colours[i] = RGBQUAD{BYTE(51 * (i % 6)), BYTE(51 * (i / 6 % 6)), BYTE(51 * (i / 36)), 0};
        } else {
            info.colours[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        }
    }
    return info;
}

void BlitOntoFreshEightBit(benchmark::State& state) {
    const bool cube = state.range(0) != 0;
    Info sourceInfo = tableInfo(false, 32);
    void* sourceBits = nullptr;
    HBITMAP source = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&sourceInfo), DIB_RGB_COLORS,
                                      &sourceBits, nullptr, 0);
    auto* pixels = static_cast<uint32_t*>(sourceBits);
    uint32_t seed = 1;
    for (int i = 0; i < kSide * kSide; ++i) pixels[i] = (seed = seed * 1664525u + 1013904223u) >> 8;
    HDC sourceDC = CreateCompatibleDC(nullptr);
    HGDIOBJ sourceOld = SelectObject(sourceDC, source);
    Info info = tableInfo(cube, 8);
    for (auto _ : state) {
        void* bits = nullptr;
        HBITMAP target = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                          nullptr, 0);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, target);
        BitBlt(dc, 0, 0, kSide, kSide, sourceDC, 0, 0, SRCCOPY);
        GdiFlush();
        benchmark::DoNotOptimize(static_cast<uint8_t*>(bits)[kSide * kSide - 1]);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(target);
    }
    SelectObject(sourceDC, sourceOld);
    DeleteDC(sourceDC);
    DeleteObject(source);
}
BENCHMARK(BlitOntoFreshEightBit)->ArgName("cube")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
