// Benchmark of one frame update through the host against a full recomposition.
//
// One frame update through the host (Update: move, dirty cells, redraw, present) for
// N = 100, 1000 and 5000 sprites of 32 x 32 on a 640 x 480 surface over a backdrop, with
// every sprite moving and with 1 in 20 moving, at depths 8, 16 and 32. Beside it, in the
// same run, a full recomposition of the same frame: the backdrop copied whole and every
// sprite drawn through its mask into a frame bitmap of the same depth, nothing presented.
// Counters: frames per second of each and their ratio (above 1: the update is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/painted_picture.h"
#include "host/host.h"
#include "module/bitmap/bitmap_factory.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "module/plugin/services.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSize = 32;

using Clock = std::chrono::steady_clock;
using host::Value;

uint32_t spriteColour(int x, int y) {
    const int dx = 2 * x - kSize + 1, dy = 2 * y - kSize + 1;
    if (dx * dx + dy * dy > kSize * kSize) return 0xFFFFFF;  // transparent corners
    return uint32_t(51 * (x % 6)) << 16 | uint32_t(51 * (y % 6)) << 8 | 0x33;
}
uint32_t backdropColour(int x, int y) { return uint32_t(51 * (x / 16 % 6)) << 16 | uint32_t(51 * (y / 16 % 6)); }

// A sprite's path: bounces inside the surface at its own speed.
struct Mover {
    HostRef sprite;
    int32_t x, y, dx, dy;
    void step() {
        if (x + dx < 0 || x + dx > kWidth - kSize) dx = -dx;
        if (y + dy < 0 || y + dy > kHeight - kSize) dy = -dy;
        x += dx, y += dy;
    }
};

std::vector<Mover> placeSprites(host::Host& h, HostRef control, HostRef image, int count) {
    std::vector<Mover> movers;
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, int32_t(seed >> 16); };
    for (int i = 0; i < count; ++i) {
        Mover m{nullptr, next() % (kWidth - kSize), next() % (kHeight - kSize), next() % 7 - 3, next() % 7 - 3};
        if (m.dx == 0) m.dx = 1;
        m.sprite = h.call(control, "NewSprite", {Value::object(image, host::ValueType::Picture), Value::of(m.x), Value::of(m.y)}).ref;
        movers.push_back(m);
    }
    return movers;
}

void UpdateFrame(benchmark::State& state) {
    const int count = int(state.range(0)), everyNth = int(state.range(1));
    const auto depth = int16_t(state.range(2));
    host::Host h;
    if (!h.loaded()) {
        state.SkipWithError(h.loadError().c_str());
        return;
    }
    host::Window& window = h.newWindow(kWidth, kHeight);
    HostRef control = h.addControl(window, "SpriteSurface", 0, 0, kWidth, kHeight);
    HostRef backdrop = paintedPicture(h, 64, 64, backdropColour);
    HostRef image = paintedPicture(h, kSize, kSize, spriteColour);
    h.set(control, "Depth", Value::of(depth));
    h.set(control, "Backdrop", Value::object(backdrop, host::ValueType::Picture));
    std::vector<Mover> movers = placeSprites(h, control, image, count);
    h.call(control, "Update");  // the first update presents the whole frame

    // The full recomposition of the same frame, with the same bitmap layer.
    svc::setResolver(host::Host::resolver());
    BitmapFactory factory;
    std::unique_ptr<OffscreenBitmap> frame(factory.newBlankBitmap(kWidth, kHeight, depth));
    HostRef wholeBackdrop = paintedPicture(h, kWidth, kHeight, backdropColour);
    std::unique_ptr<OffscreenBitmap> background(factory.newBitmapFromPicture(wholeBackdrop, depth, 0));
    std::unique_ptr<OffscreenBitmap> sprite(factory.newBitmapFromPicture(image, depth, 1));

    Clock::duration updating{}, recomposing{};
    int frameNumber = 0;
    for (auto _ : state) {
        ++frameNumber;
        for (size_t i = 0; i < movers.size(); ++i) {
            if ((i + size_t(frameNumber)) % size_t(everyNth) != 0) continue;
            movers[i].step();
            h.set(movers[i].sprite, "X", Value::of(movers[i].x));
            h.set(movers[i].sprite, "Y", Value::of(movers[i].y));
        }
        auto start = Clock::now();
        h.call(control, "Update");
        updating += Clock::now() - start;

        start = Clock::now();
        factory.maskedBlit(background.get(), 0, 0, kWidth, kHeight, frame.get(), 0, 0);
        for (const Mover& m : movers) factory.maskedBlit(sprite.get(), 0, 0, kSize, kSize, frame.get(), m.x, m.y);
        GdiFlush();
        recomposing += Clock::now() - start;
    }
    const double iterations = double(state.iterations());
    const double updateFps = iterations / std::chrono::duration<double>(updating).count();
    const double fullFps = iterations / std::chrono::duration<double>(recomposing).count();
    state.counters["update_fps"] = updateFps;
    state.counters["full_redraw_fps"] = fullFps;
    state.counters["ratio"] = updateFps / fullFps;

    frame.reset(), background.reset(), sprite.reset();
    for (const Mover& m : movers) h.unlock(m.sprite);
    h.closeControl(control);
}

void cases(benchmark::internal::Benchmark* b) {
    for (int depth : {8, 16, 32})
        for (int count : {100, 1000, 5000})
            for (int everyNth : {1, 20}) b->Args({count, everyNth, depth});
    b->ArgNames({"N", "one_in", "depth"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(UpdateFrame)->Apply(cases);

}  // namespace

BENCHMARK_MAIN();
