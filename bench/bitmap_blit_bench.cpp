// Benchmarks of the bitmap layer's blits and the platform's rows against their floors.
//
// The bitmap layer's hot blits against a memcpy of the same bytes, timed in the same run:
// 5000 masked 32 x 32 sprites into a 640 x 480 bitmap (a heavy frame), and one full-frame
// copy. Counters: ms per frame for the blits and for the memcpy, and their ratio.
//
// The platform's rows against their floors (the "Rows" benchmarks): the same 5000
// sprites drawn, or erased from a tile buffer, through contexts selected once, and the
// presentation of a 24-bit frame into a 32-bit one. The floors run over the same bytes at
// the same positions: the AND+OR loop `d = (d & m) | c` with masks as wide as the pixels
// (what hand-written C vectorised for AVX2 does), and copies of the same rows. Counters: ms of the
// blits, calls_ms of the same calls drawing 1 x 1 (the call path without the rows),
// pixels_ms = ms - calls_ms, floor_ms and ratio = pixels_ms / floor_ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/painted_picture.h"
#include "host/host.h"
#include "module/bitmap/bitmap_factory.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "module/plugin/services.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr int kSpriteSize = 32;
constexpr int kSpritesPerFrame = 5000;

using Clock = std::chrono::steady_clock;
using BitmapPtr = std::unique_ptr<OffscreenBitmap>;

// The host whose pictures the bitmaps are drawn from; the layer is called directly.
host::Host& benchHost() {
    static host::Host* gHost = [] {
        host::HostOptions options;
        options.loadModule = false;
        auto* h = new host::Host(options);
        svc::setResolver(host::Host::resolver());
        return h;
    }();
    return *gHost;
}

// Bytes per row of a DIB: rows are padded to 32 bits.
int64_t rowBytes(int width, int bitsPerPixel) { return (int64_t{width} * bitsPerPixel + 31) / 32 * 4; }

int storageBits(const OffscreenBitmap& bitmap) {
    BITMAP info{};
    GetObjectA(bitmap.colourBitmap, sizeof info, &info);
    return info.bmBitsPixel;
}

HostRef picture(int width, int height, uint32_t (*colour)(int x, int y)) {
    return paintedPicture(benchHost(), width, height, colour);
}

// A disc of cube colours on white: about a fifth of the sprite is transparent.
uint32_t spriteColour(int x, int y) {
    const int dx = 2 * x - kSpriteSize + 1, dy = 2 * y - kSpriteSize + 1;
    if (dx * dx + dy * dy > kSpriteSize * kSpriteSize) return 0xFFFFFF;
    return uint32_t(51 * (x % 6)) << 16 | uint32_t(51 * (y % 6)) << 8 | 0x33;
}
uint32_t backdropColour(int x, int y) { return uint32_t(51 * (x / 64 % 6)) << 16 | uint32_t(51 * (y / 48 % 6)); }

// Times a memcpy of `bytes` bytes, `repeats` times, in milliseconds per copy.
double memcpyMs(int64_t bytes, int64_t repeats) {
    std::vector<uint8_t> from(static_cast<size_t>(bytes), 0x5A), to(static_cast<size_t>(bytes));
    std::memcpy(to.data(), from.data(), size_t(bytes));  // fault the pages in first
    const auto start = Clock::now();
    for (int64_t i = 0; i < repeats; ++i) {
        std::memcpy(to.data(), from.data(), size_t(bytes));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / double(repeats);
}

void reportAgainstMemcpy(benchmark::State& state, double blitMs, int64_t bytes) {
    // At least 20 copies, so small copies are not timed by a single clock tick.
    const double copyMs = memcpyMs(bytes, std::max<int64_t>(state.iterations(), 20));
    state.counters["blit_ms"] = blitMs;
    state.counters["memcpy_ms"] = copyMs;
    state.counters["ratio"] = blitMs / copyMs;
    state.counters["MB"] = double(bytes) / 1e6;
}

// 5000 sprites through their masks at positions spread over the frame. The frame is a
// blank bitmap as the surface makes it (32 bits ask for 24) or, for "into32", a 32-bit
// bitmap drawn from a picture. Compared bytes: the destination pixels written.
void MaskedSprites(benchmark::State& state, int16_t depth, bool frameFromPicture) {
    BitmapFactory factory;
    BitmapPtr sprite(factory.newBitmapFromPicture(picture(kSpriteSize, kSpriteSize, spriteColour), depth, 1));
    BitmapPtr frame(frameFromPicture
                        ? factory.newBitmapFromPicture(picture(kFrameWidth, kFrameHeight, backdropColour), depth, 0)
                        : factory.newBlankBitmap(kFrameWidth, kFrameHeight, depth));
    std::vector<std::pair<int, int>> positions;
    for (int i = 0; i < kSpritesPerFrame; ++i)
        positions.emplace_back(i * 97 % (kFrameWidth - kSpriteSize), i * 61 % (kFrameHeight - kSpriteSize));

    Clock::duration spent{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& [x, y] : positions)
            factory.maskedBlit(sprite.get(), 0, 0, kSpriteSize, kSpriteSize, frame.get(), x, y);
        GdiFlush();
        spent += Clock::now() - start;
    }
    const double blitMs = std::chrono::duration<double, std::milli>(spent).count() / double(state.iterations());
    const int64_t bytes = int64_t{kSpritesPerFrame} * kSpriteSize * kSpriteSize * storageBits(*frame) / 8;
    reportAgainstMemcpy(state, blitMs, bytes);
    state.counters["us_per_sprite"] = blitMs * 1000.0 / kSpritesPerFrame;
}

// One 640 x 480 copy between two bitmaps of one format (the frame and the tile buffer).
void FullFrameCopy(benchmark::State& state, int16_t depth) {
    BitmapFactory factory;
    BitmapPtr source(factory.newBitmapFromPicture(picture(kFrameWidth, kFrameHeight, backdropColour), depth, 0));
    BitmapPtr frame(factory.newBitmapFromPicture(picture(kFrameWidth, kFrameHeight, spriteColour), depth, 0));

    Clock::duration spent{};
    for (auto _ : state) {
        const auto start = Clock::now();
        factory.maskedBlit(source.get(), 0, 0, kFrameWidth, kFrameHeight, frame.get(), 0, 0);
        GdiFlush();
        spent += Clock::now() - start;
    }
    const double blitMs = std::chrono::duration<double, std::milli>(spent).count() / double(state.iterations());
    reportAgainstMemcpy(state, blitMs, rowBytes(kFrameWidth, storageBits(*frame)) * kFrameHeight);
}

// A bitmap selected into a memory context of its own for the life of the object.
class SelectedBitmap {
public:
    explicit SelectedBitmap(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)), previous_(SelectObject(dc_, bitmap)) {}
    ~SelectedBitmap() {
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    SelectedBitmap(const SelectedBitmap&) = delete;
    SelectedBitmap& operator=(const SelectedBitmap&) = delete;
    HDC dc() const { return dc_; }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

std::vector<std::pair<int, int>> spritePositions() {
    std::vector<std::pair<int, int>> positions;
    for (int i = 0; i < kSpritesPerFrame; ++i)
        positions.emplace_back(i * 97 % (kFrameWidth - kSpriteSize), i * 61 % (kFrameHeight - kSpriteSize));
    return positions;
}

// Milliseconds of one run of body, which ends with GdiFlush.
template <typename Body>
double timedMs(Body&& body) {
    const auto start = Clock::now();
    body();
    GdiFlush();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The best of `runs`.
template <typename Body>
double bestMs(int runs, Body&& body) {
    double best = 1e18;
    for (int r = 0; r < runs; ++r) best = std::min(best, timedMs(body));
    return best;
}

void reportAgainstFloor(benchmark::State& state, double ms, double callsMs, double floorMs) {
    state.counters["ms"] = ms;
    state.counters["calls_ms"] = callsMs;
    state.counters["pixels_ms"] = ms - callsMs;
    state.counters["floor_ms"] = floorMs;
    state.counters["ratio"] = (ms - callsMs) / floorMs;
}

// The AND+OR floor over 32 x 32 sprites of pixels of type T at the given positions in a
// frame of 640 pixels a row: each sprite row is 32 * sizeof(T) bytes, a whole number of
// 32-byte words.
template <typename T>
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2")))
#endif
void andOrRowsAvx2(T* frame, const std::vector<std::pair<int, int>>& positions, const T* masks, const T* colours) {
#if defined(__x86_64__) || defined(__i386__)
    constexpr int kWords = kSpriteSize * int(sizeof(T)) / 32;
    for (const auto& [x, y] : positions) {
        T* d = frame + size_t(y) * kFrameWidth + x;
        const T* m = masks;
        const T* c = colours;
        for (int row = 0; row < kSpriteSize; ++row, d += kFrameWidth, m += kSpriteSize, c += kSpriteSize)
            for (int w = 0; w < kWords; ++w) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d) + w);
                const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m) + w);
                const __m256i colour = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c) + w);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d) + w, _mm256_or_si256(_mm256_and_si256(v, keep), colour));
            }
    }
#endif
}

template <typename T>
void andOrRowsPlain(T* frame, const std::vector<std::pair<int, int>>& positions, const T* masks, const T* colours) {
    for (const auto& [x, y] : positions) {
        T* d = frame + size_t(y) * kFrameWidth + x;
        for (int row = 0; row < kSpriteSize; ++row, d += kFrameWidth)
            for (int i = 0; i < kSpriteSize; ++i)
                d[i] = T((d[i] & masks[row * kSpriteSize + i]) | colours[row * kSpriteSize + i]);
    }
}

template <typename T>
double andOrFloorMs(const std::vector<std::pair<int, int>>& positions) {
    std::vector<T> frame(size_t(kFrameWidth) * kFrameHeight, T(0x40404040u)), masks, colours;
    for (int y = 0; y < kSpriteSize; ++y)
        for (int x = 0; x < kSpriteSize; ++x) {
            const bool opaque = spriteColour(x, y) != 0xFFFFFF;
            masks.push_back(opaque ? T(0) : T(~0u));
            colours.push_back(opaque ? T(spriteColour(x, y)) : T(0));
        }
#if defined(__x86_64__) || defined(__i386__)
    const bool avx2 = __builtin_cpu_supports("avx2");
#else
    const bool avx2 = false;
#endif
    return bestMs(60, [&] {
        if (avx2) andOrRowsAvx2(frame.data(), positions, masks.data(), colours.data());
        else andOrRowsPlain(frame.data(), positions, masks.data(), colours.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    });
}

// Copies of 32 x 32 pixels of `bytesPerPixel` bytes at the positions, between two frames:
// each row by memcpy, or inline as 32-byte words (AVX2; the last word ending at the row's
// end), whichever is faster (a call per row costs more than a short row's bytes).
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2")))
#endif
void copyRowsInline(uint8_t* to, const uint8_t* from, const std::vector<std::pair<int, int>>& positions,
                    size_t stride, size_t bytes) {
#if defined(__x86_64__) || defined(__i386__)
    for (const auto& [x, y] : positions)
        for (int row = 0; row < kSpriteSize; ++row) {
            const size_t at = size_t(y + row) * stride + size_t(x) * (bytes / kSpriteSize);
            for (size_t i = 0; i < bytes; i += 32) {
                const size_t word = std::min(i, bytes - 32);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at + word),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at + word)));
            }
        }
#endif
}

double copyRowsFloorMs(const std::vector<std::pair<int, int>>& positions, int bytesPerPixel) {
    const size_t stride = size_t(rowBytes(kFrameWidth, 8 * bytesPerPixel)), bytes = size_t(kSpriteSize * bytesPerPixel);
    std::vector<uint8_t> from(stride * kFrameHeight, 0x5A), to(from.size(), 0);
    const double memcpyMs = bestMs(60, [&] {
        for (const auto& [x, y] : positions)
            for (int row = 0; row < kSpriteSize; ++row) {
                const size_t at = size_t(y + row) * stride + size_t(x) * size_t(bytesPerPixel);
                std::memcpy(to.data() + at, from.data() + at, bytes);
            }
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    });
#if defined(__x86_64__) || defined(__i386__)
    if (!__builtin_cpu_supports("avx2")) return memcpyMs;
    const double inlineMs = bestMs(60, [&] {
        copyRowsInline(to.data(), from.data(), positions, stride, bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    });
    return std::min(memcpyMs, inlineMs);
#else
    return memcpyMs;
#endif
}

// 5000 masked draws through contexts selected once: the mask's SRCAND and the colour's
// SRCPAINT, as the module calls them, with the 8-bit frame's DIBINDEX mask colours. The
// floor's pixels are as wide as the frame's (24-bit frames: 32 bits, the C peer's frame).
void MaskedSpriteRows(benchmark::State& state, int16_t depth, bool frameFromPicture) {
    BitmapFactory factory;
    BitmapPtr sprite(factory.newBitmapFromPicture(picture(kSpriteSize, kSpriteSize, spriteColour), depth, 1));
    BitmapPtr frame(frameFromPicture
                        ? factory.newBitmapFromPicture(picture(kFrameWidth, kFrameHeight, backdropColour), depth, 0)
                        : factory.newBlankBitmap(kFrameWidth, kFrameHeight, depth));
    const auto positions = spritePositions();
    frame->releaseContexts();  // the module's contexts let the bitmaps go to this program's
    sprite->releaseContexts();
    SelectedBitmap frameDC(frame->colourBitmap), maskDC(sprite->maskBitmap), colourDC(sprite->colourBitmap);
    if (depth == 8) {
        SetBkColor(frameDC.dc(), 0x10FF00FF);  // DIBINDEX(255): a 1 keeps every index bit
        SetTextColor(frameDC.dc(), 0x10FF0000);
    }
    auto draw = [&](int size) {
        for (const auto& [x, y] : positions) {
            BitBlt(frameDC.dc(), x, y, size, size, maskDC.dc(), 0, 0, SRCAND);
            BitBlt(frameDC.dc(), x, y, size, size, colourDC.dc(), 0, 0, SRCPAINT);
        }
    };
    double ms = 1e18, callsMs = 1e18;  // the best of the iterations
    for (auto _ : state) {
        ms = std::min(ms, timedMs([&] { draw(kSpriteSize); }));
        callsMs = std::min(callsMs, timedMs([&] { draw(1); }));
    }
    const int bits = storageBits(*frame);
    const double floorMs = bits == 8    ? andOrFloorMs<uint8_t>(positions)
                           : bits == 16 ? andOrFloorMs<uint16_t>(positions)
                                        : andOrFloorMs<uint32_t>(positions);
    reportAgainstFloor(state, ms, callsMs, floorMs);
}

// The erase of 5000 sprites: 32 x 32 copies from the tile buffer into the frame, one
// format, contexts selected once; the floor copies the same rows (copyRowsFloorMs).
void EraseRows(benchmark::State& state, int16_t depth) {
    BitmapFactory factory;
    // Both blank bitmaps as the surface makes them (32 bits ask for 24), the tile buffer
    // painted from a picture.
    BitmapPtr backdrop(factory.newBitmapFromPicture(picture(kFrameWidth, kFrameHeight, backdropColour), depth, 0));
    BitmapPtr tiles(factory.newBlankBitmap(kFrameWidth, kFrameHeight, depth));
    BitmapPtr frame(factory.newBlankBitmap(kFrameWidth, kFrameHeight, depth));
    factory.maskedBlit(backdrop.get(), 0, 0, kFrameWidth, kFrameHeight, tiles.get(), 0, 0);
    const auto positions = spritePositions();
    frame->releaseContexts();
    tiles->releaseContexts();
    SelectedBitmap frameDC(frame->colourBitmap), tilesDC(tiles->colourBitmap);
    auto erase = [&](int size) {
        for (const auto& [x, y] : positions) BitBlt(frameDC.dc(), x, y, size, size, tilesDC.dc(), x, y, SRCCOPY);
    };
    double ms = 1e18, callsMs = 1e18;
    for (auto _ : state) {
        ms = std::min(ms, timedMs([&] { erase(kSpriteSize); }));
        callsMs = std::min(callsMs, timedMs([&] { erase(1); }));
    }
    reportAgainstFloor(state, ms, callsMs, copyRowsFloorMs(positions, storageBits(*frame) / 8));
}

// The presentation: the whole 24-bit frame (depth 32's storage) into a 32-bit bitmap, as
// the window receives it; the floor is memcpy of the 32-bit bytes written.
void PresentRows(benchmark::State& state, int width, int height) {
    BitmapFactory factory;
    BitmapPtr frame(factory.newBitmapFromPicture(picture(kFrameWidth, kFrameHeight, backdropColour), 24, 0));
    BitmapPtr window(factory.newBitmapFromPicture(picture(kFrameWidth, kFrameHeight, spriteColour), 32, 0));
    frame->releaseContexts();
    window->releaseContexts();
    SelectedBitmap frameDC(frame->colourBitmap), windowDC(window->colourBitmap);
    // Cells of width x height tile the frame, as the presentation copies dirty cells.
    auto present = [&](int w, int h) {
        for (int y = 0; y < kFrameHeight; y += height)
            for (int x = 0; x < kFrameWidth; x += width) BitBlt(windowDC.dc(), x, y, w, h, frameDC.dc(), x, y, SRCCOPY);
    };
    double ms = 1e18, callsMs = 1e18;
    for (auto _ : state) {
        ms = std::min(ms, timedMs([&] { present(width, height); }));
        callsMs = std::min(callsMs, timedMs([&] { present(1, 1); }));
    }
    std::vector<uint8_t> from(size_t(kFrameWidth) * kFrameHeight * 4, 0x5A), to(from.size());
    const double floorMs = bestMs(100, [&] {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    });
    reportAgainstFloor(state, ms, callsMs, floorMs);
}

BENCHMARK_CAPTURE(MaskedSprites, depth8, int16_t{8}, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MaskedSprites, depth16, int16_t{16}, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MaskedSprites, depth32_into24, int16_t{32}, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MaskedSprites, depth32_into32, int16_t{32}, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullFrameCopy, depth8, int16_t{8})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullFrameCopy, depth16, int16_t{16})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullFrameCopy, depth24, int16_t{24})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullFrameCopy, depth32, int16_t{32})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MaskedSpriteRows, depth8, int16_t{8}, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MaskedSpriteRows, depth16, int16_t{16}, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MaskedSpriteRows, depth32_into24, int16_t{32}, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MaskedSpriteRows, depth32_into32, int16_t{32}, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EraseRows, depth8, int16_t{8})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EraseRows, depth16, int16_t{16})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EraseRows, depth32, int16_t{32})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PresentRows, frame, kFrameWidth, kFrameHeight)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PresentRows, cells128, 128, 128)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
