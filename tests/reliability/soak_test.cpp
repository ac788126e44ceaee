// The standard scene for many frames with random input: memory stays flat and the live
// platform objects stay constant. Frame times are printed, never asserted. The number of
// frames comes from SS_SOAK_FRAMES (default 3000; `./run fuzz` soaks for 100,000).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "host/host.h"
#include "host/input.h"
#include "host/platform_faults.h"
#include "reliability/standard_scene.h"

namespace {

// Resident memory in KiB; -1 where /proc is not there.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

TEST(Soak, MemoryAndPlatformObjectsStayFlat) {
    const char* env = std::getenv("SS_SOAK_FRAMES");
    const long frames = env != nullptr ? std::max(100L, std::strtol(env, nullptr, 10)) : 3000;
    host::Host h;
    ASSERT_TRUE(h.loaded()) << h.loadError();
    host::Window& window = h.newWindow(640, 480);
    StandardScene scene(h, window);
    scene.play(4);
    std::mt19937 random(12345);
    const long warmup = frames / 10;
    long rssAtWarmup = -1, peakAfterWarmup = -1;
    int dcs = 0, bitmaps = 0;
    const long samples = 10;
    auto sliceStart = std::chrono::steady_clock::now();
    std::printf("[ soak     ] %ld frames\n[ soak     ]    frame   RSS KiB   DCs  bitmaps  us/frame\n", frames);
    for (long f = 1; f <= frames; ++f) {
        const uint32_t seed = random();
        host::input::setKey(int(seed % 256), (seed >> 8) & 1);
        scene.frame(seed);
        if (f == warmup) {
            rssAtWarmup = residentKiB();
            dcs = host::platform::liveDCs();
            bitmaps = host::platform::liveBitmaps();
        }
        if (f > warmup) {
            peakAfterWarmup = std::max(peakAfterWarmup, residentKiB());
            if (f % 97 == 0) {
                ASSERT_EQ(host::platform::liveDCs(), dcs) << "frame " << f;
                ASSERT_EQ(host::platform::liveBitmaps(), bitmaps) << "frame " << f;
            }
        }
        if (f % (frames / samples) == 0) {
            const auto now = std::chrono::steady_clock::now();
            const double us = std::chrono::duration<double, std::micro>(now - sliceStart).count() / double(frames / samples);
            sliceStart = now;
            std::printf("[ soak     ] %8ld %9ld %5d %8d %9.1f\n", f, residentKiB(), host::platform::liveDCs(),
                        host::platform::liveBitmaps(), us);
        }
    }
    host::input::releaseAllKeys();
    EXPECT_TRUE(h.takeHandlerErrors().empty());
    // Flat: after the warm-up the resident set grows by less than 4 MiB, whatever the length.
    // AddressSanitizer keeps freed blocks in quarantine (up to 256 MiB), so there the
    // resident set grows by design and only its leak check speaks.
#if defined(__SANITIZE_ADDRESS__)
    rssAtWarmup = -1;
#endif
    if (rssAtWarmup > 0) {
        EXPECT_LT(peakAfterWarmup - rssAtWarmup, 4096) << "KiB grown after warm-up";
    }
    scene.close();
}

}  // namespace
