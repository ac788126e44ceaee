// Tests of a surface as spritehost places it: starting settings and scrolls.
//
// A surface as spritehost places it: the settings it starts with, and scroll offsets
// assigned as scrolls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <set>

#include "tests/runner/harness.h"

namespace {

using runner_test::at;
using runner_test::Outcome;
using runner_test::Workspace;

TEST(PlacedSurface, StartsAtDepth32FrameSpeed1AndNoClickToStopUnlessTold) {
    Workspace w;
    const Outcome o = w.run({w.write("defaults.lua", R"(
local win = Window{width = 64, height = 64}
local plain = win:SpriteSurface{width = 64, height = 64}
print("plain", plain.Depth, plain.FrameSpeed, plain.ClickToStop)
local told = win:SpriteSurface{width = 64, height = 64, Depth = 8, FrameSpeed = 0, ClickToStop = true}
print("told", told.Depth, told.FrameSpeed, told.ClickToStop)
local other = win:SpriteSurface{width = 64, height = 64, ClickToClose = true}
print("other", other.ClickToStop)
plain.Depth, plain.FrameSpeed = 16, 4
print("later", plain.Depth, plain.FrameSpeed)
)")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("plain\t32\t1\tfalse\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("told\t8\t0\ttrue\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("other\ttrue\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("later\t16\t4\n"), std::string::npos) << o.out;
}

// A gradient and near-white colours in a sprite over a black backdrop: at the placed depth
// every colour shows exactly; at the module's own depth (8) the gradient falls into a few
// bands and the near-white pixels turn white, so transparent.
TEST(PlacedSurface, GradientsAndNearWhiteSurviveAtThePlacedDepth) {
    Workspace w;
    const std::string scene = w.write("gradient.lua", R"(
local win = Window{width = 128, height = 16}
local s = win:SpriteSurface(host.args[1] == "8" and {width = 128, height = 16, Depth = 8} or {width = 128, height = 16})
s.Backdrop = Picture.new(8, 8, 0x000000)
local p = Picture.new(128, 16)
for x = 0, 127 do p:fillRect(x, 0, 1, 8, host.rgb(x * 2, 64, 255 - x * 2)) end
for x = 0, 127 do p:pixel(x, 12, 0xF0F0F0 + (x % 15) * 0x010101) end  -- 0xF0F0F0 to 0xFEFEFE
s:NewSprite(p, 0, 0)
s:Update()
)");
    ASSERT_EQ(w.run({scene, "--out", w.path("placed.png")}).status, 0);
    ASSERT_EQ(w.run({scene, "--out", w.path("module.png"), "--", "8"}).status, 0);
    const runner::Image placed = runner_test::png(w.path("placed.png"));
    const runner::Image module = runner_test::png(w.path("module.png"));
    ASSERT_EQ(placed.width, 128);
    ASSERT_EQ(module.width, 128);
    for (int x = 0; x < 128; ++x) {
        EXPECT_EQ(at(placed, x, 3), uint32_t(x * 2) << 16 | 64 << 8 | uint32_t(255 - x * 2)) << x;
        EXPECT_EQ(at(placed, x, 12), 0xF0F0F0u + (x % 15) * 0x010101u) << x;
    }
    // What the module's own default gives, to show the difference is the depth's.
    std::set<uint32_t> bands;
    int transparent = 0;
    for (int x = 0; x < 128; ++x) {
        bands.insert(at(module, x, 3));
        transparent += at(module, x, 12) == 0;
    }
    EXPECT_LE(bands.size(), 10u);
    EXPECT_GT(transparent, 64);
}

// A GIF plays at the scene's pace in a browser, which shows a frame of a delay under 2 cs
// for 10 cs: no delay is under 2 cs (frames that come sooner are merged into the one
// before), and the delays add up to the scene's time within 2%. FrameSpeed 1, the starting
// one, is a 16 ms period: 62.5 frames a second.
TEST(PlacedSurface, GifDelaysAreNeverUnderTwoCentisecondsAndAddUpToTheScenesTime) {
    const struct {
        int frameSpeed, frames, periodMs;
    } cases[] = {{1, 300, 16}, {2, 300, 33}, {6, 30, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE("FrameSpeed " + std::to_string(c.frameSpeed));
        Workspace w;
        const Outcome o = w.run({w.write("pace.lua", R"(
local win = Window{width = 32, height = 32}
local s = win:SpriteSurface{width = 32, height = 32, FrameSpeed = tonumber(host.args[1])}
local dot = s:NewSprite(Picture.new(1, 4, 0xFF0000), 0, 0)
function s.NextFrame(surf) dot.X = host.frame % 32 end
s:Run()
)"),
                                 "--frames", std::to_string(c.frames), "--out", w.path("pace.gif"), "--",
                                 std::to_string(c.frameSpeed)});
        ASSERT_EQ(o.status, 0) << o.err;
        runner_test::Gif gif;
        ASSERT_TRUE(runner_test::decodeGif(w.path("pace.gif"), gif));
        EXPECT_EQ(runner_test::gifFramesTaken(o.out, w.path("pace.gif")), c.frames) << o.out;
        int total = 0;
        for (int d : gif.delaysCs) {
            EXPECT_GE(d, 2);
            total += d;
        }
        const double sceneCs = c.frames * c.periodMs / 10.0;
        EXPECT_NEAR(total, sceneCs, sceneCs * 0.02);
        // What shows is the scene at that time: at each frame's start, the dot is where
        // the scene had it then (frame k of the scene at k * period).
        int shownCs = 0;
        for (size_t i = 0; i < gif.frames.size(); ++i) {
            const int sceneFrame = static_cast<int>(shownCs * 10 / c.periodMs) + 1;
            int x = -1;
            for (int px = 0; px < 32; ++px) {
                if (gif.frames[i][px] == 0xFF0000u) x = px;
            }
            const int off = std::abs(x - sceneFrame % 32);
            EXPECT_LE(std::min(off, 32 - off), 1) << "GIF frame " << i << ": the dot at " << x;
            shownCs += gif.delaysCs[i];
        }
    }
}

// The same scrolls, once through Scroll and once by assigning ScrollX and ScrollY, small
// steps and steps past the tile margin, while sprites move: every frame is the same.
const char* kScrolling = R"(
local win = Window{width = 640, height = 480}
local s = win:SpriteSurface{width = 640, height = 480}
local tile = Picture.new(64, 64, 0x3060A0)
for c = 0, 7 do tile:fillRect(c * 8, c * 8, 8, 8, 0x204080 + c * 0x10) end
s.Backdrop = tile
function s.PaintTile(surf, g, col, row) g:fillRect(20, 20, 10, 10, ((col * 37 + row * 11) % 64) * 0x030201) end
local ball = Picture.new(24, 24)
ball:fillOval(0, 0, 24, 24, 0xE02020)
local sprites = {}
for i = 1, 40 do sprites[i] = s:NewSprite(ball, (i * 97) % 600, (i * 53) % 440) end
local steps = {{7, -5}, {-130, 3}, {0, 90}, {3, 0}, {-2, -70}, {0, 0}}
function s.NextFrame(surf)
  for i, sp in ipairs(sprites) do sp.X = sp.X + (i % 3) - 1 end
  local d = steps[host.frame]
  if host.args[1] == "assign" then
    surf.ScrollX = surf.ScrollX + d[1]
    surf.ScrollY = surf.ScrollY + d[2]
  else
    surf:Scroll(d[1], d[2])
  end
end
s:Run()
print("at", s.ScrollX, s.ScrollY)
)";

TEST(ScrollByAssignment, GivesTheFramesScrollGives) {
    Workspace w;
    const std::string scene = w.write("scroll.lua", kScrolling);
    const Outcome byMethod = w.run({scene, "--frames", "6", "--out", w.path("method/"), "--", "method"});
    const Outcome byAssignment = w.run({scene, "--frames", "6", "--out", w.path("assign/"), "--", "assign"});
    ASSERT_EQ(byMethod.status, 0) << byMethod.err;
    ASSERT_EQ(byAssignment.status, 0) << byAssignment.err;
    EXPECT_NE(byAssignment.out.find("at\t-122\t18\n"), std::string::npos) << byAssignment.out;
    runner::Image first;
    for (int k = 1; k <= 6; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", k);
        const runner::Image a = runner_test::png(w.path(std::string("method/") + name));
        const runner::Image b = runner_test::png(w.path(std::string("assign/") + name));
        ASSERT_EQ(a.width, 640) << name;
        ASSERT_EQ(b.width, 640) << name;
        size_t wrong = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) wrong += a.pixels[i] != b.pixels[i];
        EXPECT_EQ(wrong, 0u) << name << ": " << wrong << " of " << a.pixels.size() << " pixels differ";
        if (k == 1) first = a;
    }
    // The view did move: the last frame is not the first.
    EXPECT_NE(runner_test::png(w.path("method/frame_00006.png")).pixels, first.pixels);
}

// Outside Run a scroll composes at once; assigning does the same, and assigning the
// offset it already has does nothing.
TEST(ScrollByAssignment, OutsideRunComposesAtOnce) {
    Workspace w;
    const Outcome o = w.run({w.write("still.lua", R"(
local function surface()
  local win = Window{width = 200, height = 150}
  local s = win:SpriteSurface{width = 200, height = 150}
  function s.PaintTile(surf, g, col, row) g:clear(((col + 7 * row) % 5) * 0x331100) end
  s:NewSprite(Picture.new(10, 10, 0x00FF00), 50, 50)
  s:Update()
  return win, s
end
local function differing(a, b)
  local n = 0
  for y = 0, 149 do for x = 0, 199 do if a:pixel(x, y) ~= b:pixel(x, y) then n = n + 1 end end end
  return n
end
local w1, s1 = surface()
local w2, s2 = surface()
s1:Scroll(-75, 40)
s2.ScrollX, s2.ScrollY = -75, 40
print("after", differing(w1:capture(), w2:capture()))
local before = w2:capture()
s2.ScrollX = -75
print("same", differing(before, w2:capture()))
)")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("after\t0\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("same\t0\n"), std::string::npos) << o.out;
}

}  // namespace
