// The standard scene for many frames with random input: the live platform objects stay
// constant and within what the scene's objects account for, come back to their baseline
// at the end, every reference is given back, and resident memory shows no upward trend.
// Frame times are printed, never asserted. The number of frames comes from
// SS_SOAK_FRAMES (default 3000; `./run fuzz` soaks for 100,000).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "host/host.h"
#include "host/input.h"
#include "tests/reliability/standard_scene.h"
#include "tests/support/soak_measures.h"

namespace {

// The scene plays on one window with two controls.
constexpr int kWindows = 1, kControls = 2;

TEST(Soak, MemoryAndPlatformObjectsStayFlat) {
    const char* env = std::getenv("SS_SOAK_FRAMES");
    const long frames = env != nullptr ? std::max(100L, std::strtol(env, nullptr, 10)) : 3000;
    const long warmup = frames / 10, sampleEvery = std::max(1L, frames / 1000), printEvery = frames / 10;
    const soak::PlatformObjects baseline = soak::PlatformObjects::now();
    soak::MemoryTrend memory;
    {
        host::Host h;
        ASSERT_TRUE(h.loaded()) << h.loadError();
        host::Window& window = h.newWindow(640, 480);
        {
            StandardScene scene(h, window);
            scene.play(4);
            std::mt19937 random(12345);
            soak::PlatformObjects steady;
            auto sliceStart = std::chrono::steady_clock::now();
            std::printf("[ soak     ] %ld frames\n"
                        "[ soak     ]    frame  anon KiB  objects   DCs  bitmaps  us/frame\n",
                        frames);
            for (long f = 1; f <= frames; ++f) {
                const uint32_t seed = random();
                host::input::setKey(int(seed % 256), (seed >> 8) & 1);
                scene.frame(seed);
                const soak::PlatformObjects live = soak::PlatformObjects::now();
                if (live.counted()) {
                    // Between frames only the host's contexts live (the window's and one per
                    // picture, the module's tile picture too) and those the module's bitmaps
                    // hold theirs in.
                    ASSERT_EQ(live.dcs, baseline.dcs + kWindows + scene.picturesHeld() +
                                            int(h.moduleMadePictures().size()) + scene.moduleContextsHeld())
                        << "frame " << f;
                    ASSERT_LE(live.dcs + live.bitmaps, baseline.dcs + baseline.bitmaps +
                                                           soak::accountedFor(h.liveObjects(), kWindows, kControls))
                        << "frame " << f << ": " << live;
                }
                // The scene keeps its sprites and pictures, so after the warm-up nothing
                // of the platform comes or goes.
                if (f == warmup) steady = live;
                if (f > warmup) {
                    ASSERT_EQ(live, steady) << "frame " << f;
                    if (f % sampleEvery == 0) memory.add(f, soak::residentAnonKiB());
                }
                if (f % printEvery == 0) {
                    const auto now = std::chrono::steady_clock::now();
                    const double us = std::chrono::duration<double, std::micro>(now - sliceStart).count() /
                                      double(printEvery);
                    sliceStart = now;
                    std::printf("[ soak     ] %8ld %9ld %8zu %5d %8d %9.1f\n", f, soak::residentAnonKiB(),
                                h.liveObjects(), live.dcs, live.bitmaps, us);
                }
            }
            host::input::releaseAllKeys();
            EXPECT_TRUE(h.takeHandlerErrors().empty());
            scene.close();
        }
        soak::expectOnlyTheHostLeft(h, baseline, kWindows);
    }
    EXPECT_EQ(soak::PlatformObjects::now(), baseline) << "platform objects left when the host is gone";

    soak::expectNoUpwardTrend(memory);
    // Nor does it rise far at any one time: the peak stays within 4 MiB of the first
    // sample after the warm-up, whatever the length.
    if (soak::kMemoryTrendChecked && memory.size() >= 2) {
        EXPECT_LT(memory.peakKiB() - memory.firstKiB(), 4096) << "KiB grown after warm-up";
    }
}

}  // namespace
