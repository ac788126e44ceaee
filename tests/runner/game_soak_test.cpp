// The game played for many frames with random keys, headless: memory stays flat and the
// platform objects stay the same in number. The frame-time curve is printed, not
// asserted. SS_SOAK_FRAMES sets the length (./run fuzz plays 100,000 frames).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "host/host.h"
#include "host/input.h"
#include "host/platform_faults.h"
#include "runner/presenter.h"
#include "runner/scene.h"

namespace {

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

struct Sample {
    long frame, residentKiB;
    int liveDCs, liveBitmaps;
    double usPerFrame;
};

// Presses and lets go of the arrow keys and Space at random (never Escape, which ends the
// game) and takes a sample every `every` frames.
class SoakProbe : public runner::Presenter {
public:
    SoakProbe(long every, std::vector<Sample>& samples) : every_(every), samples_(samples) {}

    bool frame(const uint32_t*, int, int, uint32_t, std::string&) override {
        static constexpr int kKeys[] = {0x25, 0x26, 0x27, 0x28, 0x20};
        host::input::setKey(kKeys[random_() % 5], random_() % 2 == 0);
        if (++frames_ % every_ == 0) {
            const auto now = std::chrono::steady_clock::now();
            const double us = std::chrono::duration<double, std::micro>(now - last_).count() / double(every_);
            last_ = now;
            samples_.push_back({frames_, residentKiB(), host::platform::liveDCs(), host::platform::liveBitmaps(), us});
        }
        return true;
    }

private:
    long every_, frames_ = 0;
    std::vector<Sample>& samples_;
    std::mt19937 random_{20261222};
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

TEST(GameSoak, MemoryAndPlatformObjectsStayFlat) {
    const char* env = std::getenv("SS_SOAK_FRAMES");
    const long frames = env != nullptr ? std::atol(env) : 3000;
    ASSERT_GE(frames, 1000);
    std::vector<Sample> samples;
    {
        host::Host h;
        ASSERT_TRUE(h.loaded()) << h.loadError();
        runner::SceneOptions options;
        options.script = SS_EXAMPLES "/game.lua";
        options.args = {"keys"};
        options.frameLimit = frames;
        runner::Scene scene(h, options);
        scene.addPresenter(std::make_unique<SoakProbe>(frames / 10, samples));
        const runner::SceneResult result = scene.run();
        host::input::releaseAllKeys();
        ASSERT_EQ(result.exitCode, 0) << result.error;
        EXPECT_EQ(result.frames, frames);
        EXPECT_EQ(h.doubleUnlocks(), 0);
    }
    ASSERT_EQ(samples.size(), 10u);
    for (const Sample& s : samples) {
        std::printf("[ soak     ] frame %7ld  rss %6ld KiB  DCs %d  bitmaps %d  %7.1f us/frame\n", s.frame, s.residentKiB,
                    s.liveDCs, s.liveBitmaps, s.usPerFrame);
    }
    // Sprites, shots and their images come and go with the play, so the counts move; what
    // must not happen is growth: the second half never exceeds the first half's peak
    // (the first sample takes the warm-up).
    auto peak = [&](size_t from, size_t to, auto field) {
        long most = 0;
        for (size_t i = from; i < to; ++i) most = std::max(most, long(field(samples[i])));
        return most;
    };
    const auto dcs = [](const Sample& s) { return s.liveDCs; };
    const auto bitmaps = [](const Sample& s) { return s.liveBitmaps; };
    const auto resident = [](const Sample& s) { return s.residentKiB; };
    EXPECT_LE(peak(5, 10, dcs), peak(1, 5, dcs));
    EXPECT_LE(peak(5, 10, bitmaps), peak(1, 5, bitmaps));
    EXPECT_LE(peak(5, 10, resident), peak(1, 5, resident) + 1024);
}

}  // namespace
