// Tests of the platformer example (examples/platformer), a game built from a Tiled map, a
// sprite sheet and a session recorded live.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "tests/runner/harness.h"
#include "tests/runner/live.h"

namespace {

using runner_test::Outcome;
using runner_test::Workspace;

const std::string kDir = SS_EXAMPLES "/platformer/";
const std::string kGame = kDir + "platformer.lua";
constexpr uint32_t kSky = 0x78B4F0, kGrass = 0x3CAA3C, kHeroShirt = 0x2850DC, kFlag = 0xE61E1E;
// The hero's colours in hero.png (none of them the map's): hair, skin, eyes, shirt, arm, boots.
constexpr uint32_t kHeroColours[] = {0x5A3214, 0xFAC8A0, 0x141428, kHeroShirt, 0x1E3CAA, 0x3C281E};
constexpr uint32_t kHeroEye = 0x141428;
constexpr int kWidth = 320, kHeight = 192;

int count(const std::vector<uint32_t>& frame, uint32_t colour) {
    int n = 0;
    for (uint32_t p : frame) n += p == colour;
    return n;
}

// The hero as a frame shows it: the 16 x 16 picture found from its shirt (8 pixels wide,
// 4 in from the picture's left edge and 6 down), as text, one character a pixel, and the
// way it faces (its eyes right or left of the shirt's middle).
struct Look {
    std::string picture;
    bool facesRight = false;
    bool seen = false;
};

Look heroIn(const std::vector<uint32_t>& frame) {
    int left = kWidth, top = kHeight, right = -1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (frame[static_cast<size_t>(y) * kWidth + x] != kHeroShirt) continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y);
        }
    }
    Look look;
    if (right - left != 7) return look;   // not whole in the view
    int eyes = 0, eyesRight = 0;
    for (int y = top - 6; y < top + 10; ++y) {
        for (int x = left - 4; x < left + 12; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < kWidth && y < kHeight;
            const uint32_t p = inside ? frame[static_cast<size_t>(y) * kWidth + x] : 0;
            const auto* c = std::find(std::begin(kHeroColours), std::end(kHeroColours), p);
            look.picture += c == std::end(kHeroColours) ? '.' : static_cast<char>('a' + (c - std::begin(kHeroColours)));
            if (p == kHeroEye) ++eyes, eyesRight += x > left + 3;
        }
    }
    look.seen = eyes > 0;
    look.facesRight = eyesRight * 2 > eyes;
    return look;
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
    // The hero is the sheet's frames played: standing, the four steps of its walk, a jump
    // and a fall, all facing right, the way it runs.
    std::set<std::string> looks;
    for (const std::vector<uint32_t>& frame : gif.frames) {
        const Look look = heroIn(frame);
        if (!look.seen) continue;
        looks.insert(look.picture);
        EXPECT_TRUE(look.facesRight) << "frame " << looks.size();
    }
    EXPECT_GE(looks.size(), 7u);
}

// The committed session, played live with real keys (tools/record-platformer.sh): stand,
// run right and jump a wall past a coin, turn back a moment, run on and jump a gap past
// another. Played back, the
// scene takes the replay's keys (host.replaying), not its own headless play, and makes
// every frame the live one made.
TEST(Platformer, ItsRecordedSessionPassesItsCheck) {
    Workspace w;
    const Outcome o = w.run({"--check", kGame, "--replay", kDir + "platformer.replay", "--expect",
                             kDir + "platformer.crc", "--diff", w.path("diff")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("check passed: all 480 frames listed in " + kDir + "platformer.crc match"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("2 of 7 coins, not at the flag yet, 0 falls"), std::string::npos) << o.out;
    EXPECT_FALSE(std::filesystem::exists(w.path("diff")));

    // What those frames show: the hero turned left while Left was held, flipped.
    // Every frame as drawn: numbered PNGs (a GIF merges frames shorter than 2 centiseconds).
    const Outcome played = w.run({kGame, "--replay", kDir + "platformer.replay", "--out", w.path("session") + "/", "--quiet"});
    ASSERT_EQ(played.status, 0) << played.err;
    std::vector<std::vector<uint32_t>> frames;
    for (int k = 1;; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05d.png", k);
        runner::Image image = runner_test::png(w.path("session") + name);
        if (image.width == 0) break;
        frames.push_back(std::move(image.pixels));
    }
    ASSERT_EQ(frames.size(), 480u);
    std::set<std::string> right, left;
    for (const std::vector<uint32_t>& frame : frames) {
        const Look look = heroIn(frame);
        if (look.seen) (look.facesRight ? right : left).insert(look.picture);
    }
    EXPECT_GE(right.size(), 5u);
    ASSERT_GE(left.size(), 2u) << "the hero faced left";
    for (const std::string& picture : left) {
        std::string mirrored;
        for (int row = 0; row < 16; ++row) {
            const std::string line = picture.substr(static_cast<size_t>(row) * 16, 16);
            mirrored += std::string(line.rbegin(), line.rend());
        }
        EXPECT_EQ(right.count(mirrored), 1u) << "facing left, the hero is a right-facing picture mirrored";
    }
}

// The scene with one constant changed (a weaker jump) makes the same frames up to the
// first jump, and the check fails at that frame, the first to see Space.
TEST(Platformer, AChangedJumpFailsTheCheckAtTheFrameOfTheFirstJump) {
    Workspace w;
    for (const char* file : {"level.tmx", "tiles.tsx", "tiles.png", "hero.png"}) {
        std::filesystem::copy_file(kDir + file, w.path(file));
    }
    std::string scene = runner_test::slurp(kGame);
    const std::string jump = "vy = -230";
    ASSERT_NE(scene.find(jump), std::string::npos);
    scene.replace(scene.find(jump), jump.size(), "vy = -200");
    const std::string changed = w.write("platformer.lua", scene);
    const std::string replay = runner_test::slurp(kDir + "platformer.replay");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(replay, m, std::regex(R"(\n(\d+) key Space down\n)")));
    const std::string first = m[1];
    const Outcome o = w.run({"--check", changed, "--replay", kDir + "platformer.replay", "--expect",
                             kDir + "platformer.crc", "--diff", w.path("diff")});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_NE(o.err.find("frame " + first + " differs from " + kDir + "platformer.crc: its CRC is "), std::string::npos)
        << o.err;
    const runner::Image ours = runner_test::png(w.path("diff/frame-" + first + ".png"));
    EXPECT_EQ(ours.width, kWidth);
    EXPECT_TRUE(std::filesystem::exists(w.path("diff/frame-" + first + "-diff.png")));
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
    EXPECT_TRUE(heroIn(after).seen) << "the hero, from its sprite sheet";
    EXPECT_TRUE(heroIn(after).facesRight);
    closeWindow(x.display, win);
    EXPECT_EQ(live.wait(std::chrono::seconds(10)), 0);
    EXPECT_NE(slurp(log).find("of 7 coins"), std::string::npos) << slurp(log);
}

#endif  // SS_HAVE_X11

}  // namespace
