// Window{title = ...} and win:capture(): a window's caption, and its pixels as a Picture.
#include <gtest/gtest.h>

#include "tests/runner/harness.h"

namespace {

using runner_test::at;
using runner_test::Outcome;
using runner_test::Workspace;

// The capture is the frame presented, pixel for pixel, and a copy: drawing on it changes
// nothing of the window, and later frames change nothing of it.
TEST(WindowCapture, IsThePresentedFrameAsAPictureOfItsOwn) {
    Workspace w;
    const Outcome o = w.run({w.write("capture.lua", R"(
local win = Window{width = 96, height = 64, fill = 0x112233}
local s = win:SpriteSurface{left = 8, top = 4, width = 80, height = 56}
function s.PaintTile(surf, g, col, row) g:clear((col + 1) % 4 * 0x400000 + (row + 1) % 4 * 0x004000 + 0x10) end
local dot = s:NewSprite(Picture.new(6, 6, 0xFF0000), 10, 10)
s:Update()
local shot = win:capture()
assert(shot.width == 96 and shot.height == 64)
for y = 0, 63 do for x = 0, 95 do assert(shot:pixel(x, y) == win:pixel(x, y), x .. "," .. y) end end
shot:save("shot.png")
shot:fillRect(0, 0, 96, 64, 0x000000)
assert(win:pixel(0, 0) == 0x112233 and win:pixel(20, 16) == 0xFF0000)
dot.X = 40
s:Update()
local again = win:capture()
assert(again:pixel(20, 16) ~= 0xFF0000 and again:pixel(50, 16) == 0xFF0000 and shot:pixel(50, 16) == 0)
again:save("again.png")
print("captured")
)"),
                             "--out", w.path("frame.png")},
                            "cd " + runner_test::quote(w.dir().string()) + " &&");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("captured"), std::string::npos) << o.out;
    // The saved capture is the first frame the window showed.
    const runner::Image shot = runner_test::png(w.path("shot.png"));
    ASSERT_EQ(shot.width, 96);
    EXPECT_EQ(at(shot, 0, 0), 0x112233u);     // the window's fill, outside the surface
    EXPECT_EQ(at(shot, 20, 16), 0xFF0000u);   // the sprite at surface (10, 10)
    EXPECT_EQ(at(shot, 9, 5), 0x404010u);     // tile (0, 0)
    EXPECT_EQ(at(shot, 78, 6), 0x804010u);    // tile (1, 0)
    // The capture after the last frame is what the presenter wrote of it.
    const runner::Image last = runner_test::png(w.path("frame.png"));
    ASSERT_EQ(last.width, 96);
    EXPECT_EQ(runner_test::png(w.path("again.png")).pixels, last.pixels);
}

TEST(WindowCapture, TakesNoArgumentsAndOnlyAWindow) {
    Workspace w;
    for (const char* call : {"win:capture(1)", "win.capture()", "win.capture(5)"}) {
        const Outcome o = w.run({w.write("bad.lua", std::string("local win = Window{}\n") + call + "\n")});
        EXPECT_EQ(o.status, 1) << call;
        EXPECT_NE(o.err.find("usage: window:capture()"), std::string::npos) << call << ": " << o.err;
    }
}

TEST(WindowTitle, IsKeptAndMustBeAString) {
    Workspace w;
    const Outcome o = w.run({w.write("title.lua", R"(
local titled = Window{width = 32, height = 32, title = "Ball game"}
local plain = Window{width = 32, height = 32}
print("titles", titled.title, "[" .. plain.title .. "]")
Window{title = 5}
)")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("titles\tBall game\t[]\n"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("title.lua:5: Window title must be a string, got number"), std::string::npos) << o.err;
}

}  // namespace
