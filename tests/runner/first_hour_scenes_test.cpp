// Tests of the example scenes a newcomer writes in a first hour: the shooter and the puzzle.
//
// Each plays itself headless (scripted key taps and clicks) and its frames show what the
// scene says it did: the shooter's HUD stays over enemies made after it, its bullets fly
// at their speed in pixels a second, only bullets and the ship meet enemies; the puzzle's
// pieces end on the board as the picture. Each is played live under Xvfb with real input
// from xdotool (keys for the shooter, drags and clicks of no length for the puzzle), with
// no sound device: spritehost's own line says so, and none of alsa-lib's.
#include <gtest/gtest.h>

#include <regex>

#include "tests/runner/harness.h"
#include "tests/runner/live.h"

namespace {

using namespace runner_test;

const std::string kShooter = std::string(SS_EXAMPLES) + "/shooter.lua";
const std::string kPuzzle = std::string(SS_EXAMPLES) + "/puzzle.lua";

// The number after `label` in text ("12 kills": label " kills" read backwards), or -1.
long numberBefore(const std::string& text, const std::string& label) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("(\\d+)" + label))) return -1;
    return std::stol(m[1]);
}

TEST(FirstHourScenes, TheShooterPlaysItselfWithItsHudOnTopAndItsBulletsAtTheirSpeed) {
    Workspace w;
    const Outcome o = w.run({kShooter, "--seed", "1", "--out", w.path("shooter.gif"), "--out", w.path("last.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    // 300 pixels a second at 16 ms frames: 4.8 a frame, 48 in ten (whole pixels made it 50).
    EXPECT_NE(o.out.find("first bullet: 48.00 pixels in 10 frames\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(", 0 own hits\n"), std::string::npos) << "the ship never meets its bullets\n" << o.out;
    const long kills = numberBefore(o.out, " kills"), shipHits = numberBefore(o.out, " ship hits");
    EXPECT_GE(kills, 5) << o.out;
    EXPECT_EQ(numberBefore(o.out, " collisions raised"), kills + shipHits) << "only the pairs asked for";
    EXPECT_NE(o.out.find("spritehost: 600 frames in"), std::string::npos) << "the autopilot ends the run";

    Gif gif;
    ASSERT_TRUE(decodeGif(w.path("shooter.gif"), gif));
    ASSERT_GT(gif.frames.size(), 100u);
    // The HUD band (rows 0 to 17) is whole in every frame, while enemies made after it pass
    // under it: some frame shows an enemy just below the band.
    bool enemyUnderBand = false;
    for (size_t f = 0; f < gif.frames.size(); ++f) {
        const auto& px = gif.frames[f];
        for (int y = 0; y < 18; ++y) {
            for (int x = 0; x < gif.width; ++x) {
                const uint32_t c = px[size_t(y) * gif.width + x];
                ASSERT_TRUE(c == 0x003366u || c == 0xFFFFCCu || c == 0xFFCC66u)
                    << "frame " << f << " shows " << std::hex << c << " at " << std::dec << x << "," << y;
            }
        }
        for (int x = 0; x < gif.width; ++x) enemyUnderBand |= px[size_t(18) * gif.width + x] == 0xFF3366u;
    }
    EXPECT_TRUE(enemyUnderBand);
    // The last frame: the score it printed is on the HUD as text, the ship at the bottom.
    const runner::Image last = png(w.path("last.png"));
    ASSERT_EQ(last.width, 320);
    int text = 0, ship = 0;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 100; ++x) text += at(last, x, y) == 0xFFFFCCu;
    for (int x = 0; x < 320; ++x) ship += at(last, x, 230) == 0x66CCFFu;
    EXPECT_GT(text, 40) << "\"Score N\" drawn";
    EXPECT_EQ(ship, 15) << "the ship's row 14 is 15 pixels wide";
}

TEST(FirstHourScenes, ThePuzzlePlaysItselfWithClicksAndEndsWithThePictureOnTheBoard) {
    Workspace w;
    const Outcome o = w.run({kPuzzle, "--out", w.path("frames/")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("solved at frame 33 in 5 moves, 10 clicks\n"), std::string::npos) << o.out;
    // Frame 12: the third piece (the picture's bottom-left, blue) taken again at (150, 150),
    // 10 pixels into it, and held there.
    const runner::Image held = png(w.path("frames/frame_00012.png"));
    ASSERT_EQ(held.width, 320);
    EXPECT_EQ(at(held, 141, 141), 0x3366CCu);
    EXPECT_EQ(at(held, 25, 45), 0x335544u) << "no longer where it lay";
    // The end: the board holds the picture (its quarters and the disc across them), the
    // places the pieces lay in are bare, and the banner says so.
    const runner::Image end = png(w.path("frames/frame_00060.png"));
    const int bx = 200, by = 40, p = 48;
    EXPECT_EQ(at(end, bx + 4, by + 4), 0xCC3333u);
    EXPECT_EQ(at(end, bx + p + 43, by + 4), 0x33CC33u);
    EXPECT_EQ(at(end, bx + 4, by + p + 43), 0x3366CCu);
    EXPECT_EQ(at(end, bx + p + 43, by + p + 43), 0xCCCC33u);
    EXPECT_EQ(at(end, bx + p, by + p), 0x663399u);
    for (auto [x, y] : {std::pair{25, 115}, {95, 45}, {25, 45}, {95, 115}}) EXPECT_EQ(at(end, x, y), 0x335544u);
    int banner = 0;
    for (int y = 176; y < 200; ++y)
        for (int x = 0; x < 200; ++x) banner += at(end, x, y) == 0xFFFF66u;
    EXPECT_GT(banner, 50) << "\"Solved in 5 moves\"";
}

#if defined(SS_HAVE_X11)

constexpr const char* kXdotool = "/usr/bin/xdotool";

int xdotool(const std::string& display, const std::string& args) {
    return std::system(("DISPLAY=" + display + " " + kXdotool + " " + args + " >/dev/null 2>&1").c_str());
}

// With ALSA as the sound driver and a device it cannot open.
void noSoundDevice() {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("AUDIODEV", "no-such-pcm", 1);
}

TEST(FirstHourScenesLive, TheShooterSteersAndFiresByKeysAndSaysOnceThatThereIsNoSound) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    if (access(kXdotool, X_OK) != 0) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    Workspace ws;
    const std::string log = ws.path("live.out");
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    const std::string display = x.server.display();
    noSoundDevice();
    LiveRun live(display, {kShooter, "--window"}, log);
    const Window w = findWindow(x.display, 320, 240, std::chrono::seconds(20));
    ASSERT_NE(w, 0u) << "no SDL window appeared";
    const std::string id = std::to_string(w);
    ASSERT_EQ(xdotool(display, "windowfocus --sync " + id), 0);
    xdotool(display, "keydown Right sleep 0.5 keyup Right sleep 0.1 key space sleep 0.1 key space sleep 0.1 "
                     "key space sleep 0.3");
    // The ship left the middle for the right: its row 14 (y = 230) starts past x = 170.
    int first = -1;
    for (int i = 0; i < 60 && first <= 170; ++i) {
        const std::vector<uint32_t> shot = screenshot(x.display, w, 320, 240);
        first = -1;
        for (int px = 0; shot.size() == 320u * 240 && px < 320 && first < 0; ++px)
            if (shot[230 * 320 + px] == 0x66CCFFu) first = px;
        if (first <= 170) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GT(first, 170) << "the ship at the bottom, moved right";
    closeWindow(x.display, w);
    ASSERT_EQ(live.wait(std::chrono::seconds(20)), 0) << slurp(log + ".err");
    const std::string out = slurp(log), err = slurp(log + ".err");
    EXPECT_EQ(numberBefore(out, " shots"), 3) << out;
    EXPECT_NE(err.find("spritehost: no sound: "), std::string::npos) << err;
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
}

TEST(FirstHourScenesLive, ThePuzzleIsSolvedByDragsAndByClicksOfNoLength) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    if (access(kXdotool, X_OK) != 0) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    Workspace ws;
    const std::string log = ws.path("live.out");
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    const std::string display = x.server.display();
    LiveRun live(display, {kPuzzle, "--window"}, log);
    const Window w = findWindow(x.display, 320, 200, std::chrono::seconds(20));
    ASSERT_NE(w, 0u) << "no SDL window appeared";
    const std::string id = std::to_string(w);
    auto move = [&](int px, int py) { return "mousemove --window " + id + " " + std::to_string(px) + " " + std::to_string(py); };
    // Pieces 1 and 4 dragged to their places; pieces 2 and 3 clicked, then their places clicked.
    xdotool(display, move(30, 120) + " sleep 0.2 mousedown 1 sleep 0.1 " + move(120, 80) + " sleep 0.1 " +
                         move(210, 50) + " sleep 0.1 mouseup 1 sleep 0.2");
    xdotool(display, move(100, 50) + " sleep 0.2 click 1 sleep 0.2 " + move(258, 50) + " sleep 0.2 click 1 sleep 0.2");
    xdotool(display, move(30, 50) + " sleep 0.2 click 1 sleep 0.2 " + move(210, 98) + " sleep 0.2 click 1 sleep 0.2");
    xdotool(display, move(100, 120) + " sleep 0.2 mousedown 1 sleep 0.1 " + move(180, 120) + " sleep 0.1 " +
                         move(258, 98) + " sleep 0.1 mouseup 1 sleep 0.3");
    // The board as the window shows it (the scene's prints reach its log when it ends).
    std::vector<uint32_t> shot;
    for (int i = 0; i < 100; ++i) {
        shot = screenshot(x.display, w, 320, 200);
        if (shot.size() == 320u * 200 && shot[(40 + 91) * 320 + 291] == 0xCCCC33u) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(shot.size(), 320u * 200);
    EXPECT_EQ(shot[44 * 320 + 204], 0xCC3333u);
    EXPECT_EQ(shot[(40 + 91) * 320 + 291], 0xCCCC33u);
    EXPECT_EQ(shot[88 * 320 + 248], 0x663399u);
    closeWindow(x.display, w);
    ASSERT_EQ(live.wait(std::chrono::seconds(20)), 0) << slurp(log + ".err");
    const std::string out = slurp(log);
    EXPECT_NE(out.find("4 moves, 6 clicks, solved\n"), std::string::npos) << out;
}

#endif  // SS_HAVE_X11

}  // namespace
