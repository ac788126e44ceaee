// Benchmark of closing many sprites, by the surface's own close or one Close each.
//
// Closing many sprites: N sprites of a 32 x 32 picture over a 640 x 480 surface, drawn
// once, half of them in collision groups; then every sprite closed, by the surface's own
// close (as when its host goes) or by one Close each in creation order, in reverse or in a
// random order, the surface closed after. Counters: the seconds the closing took (making
// the scene not counted) and the microseconds per sprite.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/painted_picture.h"
#include "host/host.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSize = 32;

using Clock = std::chrono::steady_clock;
using host::Value;

enum Order { kByTheSurface, kInCreationOrder, kInReverse, kAtRandom };

uint32_t discColour(int x, int y) {
    const int dx = 2 * x - kSize + 1, dy = 2 * y - kSize + 1;
    return dx * dx + dy * dy > kSize * kSize ? 0xFFFFFF : 0x336699;
}

void CloseAll(benchmark::State& state) {
    const int count = int(state.range(0));
    const auto order = Order(state.range(1));
    Clock::duration closing{};
    for (auto _ : state) {
        host::Host h;
        if (!h.loaded()) {
            state.SkipWithError(h.loadError().c_str());
            return;
        }
        host::Window& window = h.newWindow(kWidth, kHeight);
        HostRef control = h.addControl(window, "SpriteSurface", 0, 0, kWidth, kHeight,
                                       {{"Collision", [](HostRef, const std::vector<Value>&) {}}});
        HostRef image = paintedPicture(h, kSize, kSize, discColour);
        std::vector<HostRef> sprites;
        std::mt19937 random(7);
        for (int i = 0; i < count; ++i) {
            const int32_t x = int32_t(random() % (kWidth - kSize)), y = int32_t(random() % (kHeight - kSize));
            sprites.push_back(
                h.call(control, "NewSprite", {Value::object(image, host::ValueType::Picture), Value::of(x), Value::of(y)}).ref);
            if (i % 2 == 0) h.set(sprites.back(), "Group", Value::of(1 + i % 3));
        }
        h.call(control, "Update");
        std::vector<HostRef> closingOrder = sprites;
        if (order == kInReverse) std::reverse(closingOrder.begin(), closingOrder.end());
        if (order == kAtRandom) std::shuffle(closingOrder.begin(), closingOrder.end(), random);

        const auto start = Clock::now();
        if (order != kByTheSurface) {
            for (HostRef s : closingOrder) h.call(s, "Close");
        }
        h.closeControl(control);
        closing += Clock::now() - start;

        for (HostRef s : sprites) h.unlock(s);
        h.unlock(image);
    }
    const double seconds = std::chrono::duration<double>(closing).count() / double(state.iterations());
    state.counters["close_s"] = seconds;
    state.counters["us_per_sprite"] = seconds * 1e6 / count;
}

void cases(benchmark::internal::Benchmark* b) {
    for (int order : {kByTheSurface, kInCreationOrder, kInReverse, kAtRandom})
        for (int count : {1000, 10000, 100000}) b->Args({count, order});
    b->ArgNames({"N", "order"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(CloseAll)->Apply(cases);

}  // namespace

BENCHMARK_MAIN();
