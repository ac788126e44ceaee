// The bitmap layer's hot blits against a memcpy of the same bytes, timed in the same run:
// 5000 masked 32 x 32 sprites into a 640 x 480 bitmap (a heavy frame), and one full-frame
// copy. Counters: ms per frame for the blits and for the memcpy, and their ratio.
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

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr int kSpriteSize = 32;
constexpr int kSpritesPerFrame = 5000;

using Clock = std::chrono::steady_clock;
using BitmapPtr = std::unique_ptr<OffscreenBitmap>;

// The host whose pictures the bitmaps are drawn from; the layer is called directly.
host::Host& benchHost() {
    static host::Host* instance = [] {
        host::HostOptions options;
        options.loadModule = false;
        auto* h = new host::Host(options);
        svc::setResolver(host::Host::resolver());
        return h;
    }();
    return *instance;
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

BENCHMARK_CAPTURE(MaskedSprites, depth8, int16_t{8}, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MaskedSprites, depth16, int16_t{16}, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MaskedSprites, depth32_into24, int16_t{32}, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MaskedSprites, depth32_into32, int16_t{32}, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullFrameCopy, depth8, int16_t{8})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullFrameCopy, depth16, int16_t{16})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullFrameCopy, depth24, int16_t{24})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullFrameCopy, depth32, int16_t{32})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
