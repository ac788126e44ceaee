// Benchmarks of the collision pass in each of its modes, and of a scrolling surface.
//
// The collision pass for N = 100, 1000 and 5000 members in 2 and 4 groups, crowded in the
// view (world 1) or spread over a world 8 views wide and high (world 8), each way of
// finding the pairs side by side (per pixel through the platform, packed masks over every
// pair, pruned by sort and sweep), and a scrolling surface: Scroll(3, 2) and an update per
// frame with 100 sprites over a tiled backdrop.
//
// The module is the one linked into this program (the host enters it directly), so the
// pass's mode can be switched. Sprites stand still: after the first update the frame has
// nothing to redraw and an update costs the pass and little else.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/painted_picture.h"
#include "host/host.h"
#include "module/bitmap/tile_painting.h"
#include "module/collision/collision_set.h"
#include "module/fast_paths.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSize = 32;

using host::Value;

uint32_t discColour(int x, int y) {
    const int dx = 2 * x - kSize + 1, dy = 2 * y - kSize + 1;
    return dx * dx + dy * dy > kSize * kSize ? 0xFFFFFF : 0x336699;
}
uint32_t backdropColour(int x, int y) { return uint32_t(51 * (x / 16 % 6)) << 16 | uint32_t(51 * (y / 16 % 6)); }

host::HostOptions linkedModule() {
    forgetTilePicture();  // the previous host took its pictures with it
    host::HostOptions options;
    options.linkedEntry = &MIRQPluginMain;
    return options;
}

struct Placed {
    std::vector<HostRef> sprites;
    void release(host::Host& h) {
        for (HostRef s : sprites) h.unlock(s);
    }
};

// Sprites at random over the view, or over a world `spread` times as wide and as high
// (most pairs then lie far apart).
Placed place(host::Host& h, HostRef control, HostRef image, int count, int groups, int spread = 1) {
    Placed placed;
    uint32_t seed = 4242;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, int32_t(seed >> 1); };
    for (int i = 0; i < count; ++i) {
        const int32_t x = next() % (spread * kWidth - kSize), y = next() % (spread * kHeight - kSize);
        HostRef s = h.call(control, "NewSprite", {Value::object(image, host::ValueType::Picture), Value::of(x), Value::of(y)}).ref;
        h.set(s, "Group", Value::of(1 + i % groups));
        placed.sprites.push_back(s);
    }
    return placed;
}

void CollisionPass(benchmark::State& state, CollisionMode mode) {
    const int count = int(state.range(0)), groups = int(state.range(1)), spread = int(state.range(2));
    if (mode == CollisionMode::PerPixel && count > 1000) {
        state.SkipWithError("per pixel: too slow beyond 1000 members");
        return;
    }
    host::Host h(linkedModule());
    host::Window& window = h.newWindow(kWidth, kHeight);
    int64_t events = 0;
    HostRef control = h.addControl(window, "SpriteSurface", 0, 0, kWidth, kHeight,
                                   {{"Collision", [&](HostRef, const std::vector<Value>&) { ++events; }}});
    h.set(control, "Depth", Value::of(32));
    HostRef image = paintedPicture(h, kSize, kSize, discColour);
    Placed placed = place(h, control, image, count, groups, spread);
    const PathSwitch way(mode);
    h.call(control, "Update");
    events = 0;
    for (auto _ : state) h.call(control, "Update");
    state.counters["events_per_pass"] = double(events) / double(state.iterations());
    placed.release(h);
    h.closeControl(control);
    h.unlock(image);
}

void members(benchmark::internal::Benchmark* b) {
    for (int spread : {1, 8})
        for (int groups : {2, 4})
            for (int count : {100, 1000, 5000}) b->Args({count, groups, spread});
    b->ArgNames({"N", "groups", "world"})->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(CollisionPass, per_pixel, CollisionMode::PerPixel)->Apply(members);
BENCHMARK_CAPTURE(CollisionPass, packed, CollisionMode::Packed)->Apply(members);
BENCHMARK_CAPTURE(CollisionPass, pruned, CollisionMode::Pruned)->Apply(members);
BENCHMARK_CAPTURE(CollisionPass, adaptive, CollisionMode::Adaptive)->Apply(members);

void ScrollFrame(benchmark::State& state) {
    host::Host h(linkedModule());
    host::Window& window = h.newWindow(kWidth, kHeight);
    HostRef control = h.addControl(window, "SpriteSurface", 0, 0, kWidth, kHeight);
    h.set(control, "Depth", Value::of(int32_t(state.range(0))));
    HostRef backdrop = paintedPicture(h, 100, 100, backdropColour);
    h.set(control, "Backdrop", Value::object(backdrop, host::ValueType::Picture));
    HostRef image = paintedPicture(h, kSize, kSize, discColour);
    Placed placed = place(h, control, image, 100, 1);
    h.call(control, "Update");
    for (auto _ : state) {
        h.call(control, "Scroll", {Value::of(3), Value::of(2)});
        h.call(control, "Update");
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    placed.release(h);
    h.closeControl(control);
    h.unlock(backdrop);
    h.unlock(image);
}

BENCHMARK(ScrollFrame)->Arg(8)->Arg(16)->Arg(32)->ArgName("depth")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
