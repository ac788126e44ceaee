// A soak of the game played for many frames with random keys, headless.
//
// The platform objects stay within what the scene's live objects account for at every
// frame and come back to their baseline at the end, every reference is given back, and
// resident memory shows no upward trend (not checked under a sanitizer). The frame-time curve is printed, not
// asserted. SS_SOAK_FRAMES sets the length (./run fuzz plays 100,000 frames). The default,
// 20,000 frames (under a second), lets the script's collector settle within the warm-up: in
// 3,000 frames its heap was still growing towards its steady size after the warm-up, and
// the trend of a sound run read anywhere from +60 to +605 KiB; over 20,000 it reads -20 to
// +60, and a leak of 30 bytes a frame reaches the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "host/host.h"
#include "host/input.h"
#include "runner/present/presenter.h"
#include "runner/scene/scene.h"
#include "tests/support/soak_measures.h"

namespace {

// The game has one window with one control on it.
constexpr int kWindows = 1, kControls = 1;

struct Record {
    long framesOverAccount = 0, firstOver = 0;
    soak::PlatformObjects firstOverObjects;
    int firstOverAccount = 0;
    int leastMargin = 1 << 30;
    soak::MemoryTrend memory;
};

// Presses and lets go of the arrow keys and Space at random (never Escape, which ends the
// game), checks the account at every frame, samples memory after the warm-up and prints
// ten lines of the run.
class SoakProbe : public runner::Presenter {
public:
    SoakProbe(host::Host& h, long frames, soak::PlatformObjects baseline, Record& record)
        : host_(h), baseline_(baseline), warmup_(frames / 10), sampleEvery_(std::max(1L, frames / 1000)),
          printEvery_(frames / 10), record_(record) {}

    bool frame(const uint32_t*, int, int, uint32_t, std::string&) override {
        static constexpr int kKeys[] = {0x25, 0x26, 0x27, 0x28, 0x20};
        host::input::setKey(kKeys[random_() % 5], random_() % 2 == 0);
        ++frames_;
        const soak::PlatformObjects live = soak::PlatformObjects::now();
        if (live.counted()) {
            const int account = baseline_.dcs + baseline_.bitmaps +
                                soak::accountedFor(host_.liveObjects(), kWindows, kControls);
            const int margin = contextsHoldBitmaps(live, baseline_) ? account - (live.dcs + live.bitmaps) : -1;
            record_.leastMargin = std::min(record_.leastMargin, margin);
            if (margin < 0 && record_.framesOverAccount++ == 0) {
                record_.firstOver = frames_;
                record_.firstOverObjects = live;
                record_.firstOverAccount = account;
            }
        }
        if (frames_ > warmup_ && frames_ % sampleEvery_ == 0) record_.memory.add(frames_, soak::residentAnonKiB());
        if (frames_ % printEvery_ == 0) {
            const auto now = std::chrono::steady_clock::now();
            const double us = std::chrono::duration<double, std::micro>(now - last_).count() / double(printEvery_);
            last_ = now;
            std::printf("[ soak     ] frame %7ld  anon %6ld KiB  objects %3zu  DCs %3d  bitmaps %3d  %7.1f us/frame\n",
                        frames_, soak::residentAnonKiB(), host_.liveObjects(), live.dcs, live.bitmaps, us);
        }
        return true;
    }

private:
    host::Host& host_;
    const soak::PlatformObjects baseline_;
    const long warmup_, sampleEvery_, printEvery_;
    Record& record_;
    long frames_ = 0;
    std::mt19937 random_{20261222};
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

TEST(GameSoak, PlatformObjectsStayAccountedForAndMemoryHasNoTrend) {
    const char* env = std::getenv("SS_SOAK_FRAMES");
    const long frames = env != nullptr ? std::atol(env) : 20000;
    ASSERT_GE(frames, 1000);
    const soak::PlatformObjects baseline = soak::PlatformObjects::now();
    Record record;
    {
        host::Host h;
        ASSERT_TRUE(h.loaded()) << h.loadError();
        {
            runner::SceneOptions options;
            options.script = SS_EXAMPLES "/game.lua";
            options.args = {"keys"};
            options.frameLimit = frames;
            runner::Scene scene(h, options);
            scene.addPresenter(std::make_unique<SoakProbe>(h, frames, baseline, record));
            const runner::SceneResult result = scene.run();
            host::input::releaseAllKeys();
            ASSERT_EQ(result.exitCode, 0) << result.error;
            EXPECT_EQ(result.frames, frames);
        }
        soak::expectOnlyTheHostLeft(h, baseline, kWindows);
    }
    EXPECT_EQ(soak::PlatformObjects::now(), baseline) << "platform objects left when the host is gone";

    if (baseline.counted()) {
        EXPECT_EQ(record.framesOverAccount, 0)
            << "first at frame " << record.firstOver << ": " << record.firstOverObjects << " against "
            << record.firstOverAccount << " accounted for";
        std::printf("[ soak     ] least margin of the account: %d\n", record.leastMargin);
    }
    soak::expectNoUpwardTrend(record.memory);
}

}  // namespace
