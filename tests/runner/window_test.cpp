// Tests of spritehost --window under a private Xvfb server against a headless run.
//
// spritehost --window under a private Xvfb server: the SDL window shows exactly the
// frame a headless run writes, keys reach KeyTest, and closing the window ends the scene.
#include <gtest/gtest.h>

#if defined(SS_HAVE_X11)

#include "tests/runner/harness.h"
#include "tests/runner/live.h"

namespace {

using namespace runner_test;

// A still scene: backdrop, sprites that never move, and a square that turns from red to
// green while Space is held.
const char* kStill = R"(
local win = Window{width = 160, height = 100}
local s = win:SpriteSurface{left = 0, top = 0, width = 160, height = 100, FrameSpeed = 1}
local back = Picture.new(16, 16, 0x000066)
back:fillRect(0, 0, 8, 8, 0x3366CC)
s.Backdrop = back
local ball = Picture.new(20, 20)
ball:fillOval(0, 0, 20, 20, 0xFFCC00)
s:NewSprite(ball, 30, 40)
s:NewSprite(ball, 100, 10)
local red, green = Picture.new(12, 12, 0xFF0000), Picture.new(12, 12, 0x00FF00)
local lamp = s:NewSprite(red, 140, 80)
function s.NextFrame(surf)
  lamp.Image = surf:KeyTest(Key.Space) and green or red
end
s:Run()
)";

TEST(SpritehostWindow, ShowsTheHeadlessFrameTakesKeysAndClosesCleanly) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    const std::string scene = ws.write("still.lua", kStill);
    ASSERT_EQ(ws.run({scene, "--frames", "3", "--out", ws.path("headless.png")}).status, 0);
    const runner::Image reference = runner_test::png(ws.path("headless.png"));
    ASSERT_EQ(reference.width, 160);

    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    constexpr int kScale = 2;
    LiveRun live(server.display(), {scene, "--window", "--scale", "2"}, ws.path("live.out"));
    const Window w = findWindow(d, 160 * kScale, 100 * kScale, std::chrono::seconds(20));
    ASSERT_NE(w, 0u) << "no SDL window appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Every window pixel is the headless frame's pixel, magnified.
    const std::vector<uint32_t> shot = screenshot(d, w, 160 * kScale, 100 * kScale);
    ASSERT_EQ(shot.size(), size_t{160 * kScale * 100 * kScale});
    int wrong = 0;
    for (int y = 0; y < 100 * kScale; ++y) {
        for (int x = 0; x < 160 * kScale; ++x) {
            if (shot[static_cast<size_t>(y) * 160 * kScale + x] != runner_test::at(reference, x / kScale, y / kScale)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(runner_test::at(reference, 145, 85), 0xFF0000u);

    // Space held: the lamp turns green in the window.
    sendKey(d, w, XK_space, true);
    uint32_t lamp = 0;
    for (int i = 0; i < 100 && lamp != 0x00FF00u; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::vector<uint32_t> now = screenshot(d, w, 160 * kScale, 100 * kScale);
        lamp = now.empty() ? 0 : now[static_cast<size_t>(85 * kScale) * 160 * kScale + 145 * kScale];
    }
    EXPECT_EQ(lamp, 0x00FF00u);
    sendKey(d, w, XK_space, false);

    // Closing the window ends Run and the scene, with its summary.
    closeWindow(d, w);
    EXPECT_EQ(live.wait(std::chrono::seconds(10)), 0);
    EXPECT_NE(runner_test::slurp(ws.path("live.out")).find(" frames in "), std::string::npos);
    XCloseDisplay(d);
}

}  // namespace

#endif  // SS_HAVE_X11
