// Tests of the platformer example (examples/platformer), a game built from a Tiled map.
#include <gtest/gtest.h>

#include <regex>

#include "tests/runner/harness.h"
#include "tests/runner/live.h"

namespace {

using runner_test::Outcome;
using runner_test::Workspace;

const std::string kGame = SS_EXAMPLES "/platformer/platformer.lua";
constexpr uint32_t kSky = 0x78B4F0, kGrass = 0x3CAA3C, kHeroShirt = 0x2850DC, kFlag = 0xE61E1E;

int count(const std::vector<uint32_t>& frame, uint32_t colour) {
    int n = 0;
    for (uint32_t p : frame) n += p == colour;
    return n;
}

// Headless the hero plays by itself: it runs the level from the start to the flag, over
// gaps, walls and spikes whose solidity and harm the map's tile properties give, and the
// view follows it to the map's right edge, where the flag is.
TEST(Platformer, PlaysItselfHeadlessToTheFlagIntoAGif) {
    Workspace w;
    const Outcome o = w.run({kGame, "--frames", "900", "--out", w.path("run.gif")});
    ASSERT_EQ(o.status, 0) << o.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(o.out, m, std::regex(R"((\d+) of (\d+) coins, reached the flag, 0 falls)"))) << o.out;
    EXPECT_EQ(m[2], "7") << "the coins are the map's tile objects";
    EXPECT_GE(std::stoi(m[1]), 1) << "a coin touched is collected";
    runner_test::Gif gif;
    ASSERT_TRUE(runner_test::decodeGif(w.path("run.gif"), gif));
    ASSERT_EQ(runner_test::gifFramesTaken(o.out, w.path("run.gif")), 900) << o.out;
    ASSERT_EQ(gif.width, 320);
    ASSERT_EQ(gif.height, 192);
    const std::vector<uint32_t>& first = gif.frames.front();
    EXPECT_EQ(first[0], kSky) << "the map's background colour as the backdrop";
    EXPECT_EQ(first[static_cast<size_t>(160) * 320 + 5], kGrass) << "the ground layer's top row at y 160";
    EXPECT_GT(count(first, kHeroShirt), 20) << "the hero, a tile object made a sprite";
    EXPECT_EQ(count(first, kFlag), 0);
    EXPECT_GT(count(gif.frames.back(), kFlag), 20) << "the view has followed the hero to the flag";
}

#if defined(SS_HAVE_X11)

// Live, Right held runs the hero into the level, and closing the window prints the line.
TEST(Platformer, PlaysLive) {
    using namespace runner_test;
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    const std::string log = ws.path("live.out");
    LiveRun live(x.server.display(), {kGame, "--window"}, log);
    const Window win = findWindow(x.display, 320, 192, std::chrono::seconds(20));
    ASSERT_NE(win, 0u) << "no SDL window appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<uint32_t> before = screenshot(x.display, win, 320, 192);
    sendKey(x.display, win, XK_Right, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    sendKey(x.display, win, XK_Right, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<uint32_t> after = screenshot(x.display, win, 320, 192);
    ASSERT_EQ(after.size(), 320u * 192);
    EXPECT_GT(count(after, kSky), 20000);
    EXPECT_NE(before, after) << "the hero ran, the view followed";
    closeWindow(x.display, win);
    EXPECT_EQ(live.wait(std::chrono::seconds(10)), 0);
    EXPECT_NE(slurp(log).find("of 7 coins"), std::string::npos) << slurp(log);
}

#endif  // SS_HAVE_X11

}  // namespace
