// Positions keep the numbers a script gives them: a sprite's X, Y, ScreenX and ScreenY, a
// surface's ScrollX and ScrollY, NewSprite's x and y and the drawing calls' coordinates.
// The module gets the nearest whole pixel (ties upwards, as math.floor(v + 0.5)); the
// script reads back what it gave.
#include <gtest/gtest.h>

#include <string>

#include "tests/runner/harness.h"

namespace {

using runner_test::Outcome;
using runner_test::Workspace;

Outcome runScene(const Workspace& w, const std::string& text, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {w.write("scene.lua", text), "--frames", "200"};
    args.insert(args.end(), extra.begin(), extra.end());
    return w.run(args, "", 30);
}

// Each case: the number given, what reads back, and the pixel the module draws at. A
// one-pixel black sprite on a white surface shows where the module put it.
TEST(Positions, ReadBackAsGivenAndDrawAtTheNearestPixelTiesUp) {
    Workspace w;
    const Outcome o = runScene(w, R"(
local win = Window{width = 64, height = 8, fill = 0xFFFFFF}
local s = win:SpriteSurface{width = 64, height = 8, Backdrop = Picture.new(64, 8, 0xFFFFFF)}
local dot = Picture.new(1, 1, 0)
local sp = s:NewSprite(dot, 0, 2)
local function drawnAt()
  s:Update()
  for x = 0, 63 do if win:pixel(x, 2) == 0 then return x end end
end
local cases = {  -- given, drawn at
  {10.5, 11}, {10.49, 10}, {9.5, 10}, {-0.5 + 20, 20}, {20.25, 20}, {20.75, 21}, {30, 30}, {30.0, 30},
  {0.49999999999999994 + 40, 41}, {12.5000001, 13},
}
for _, c in ipairs(cases) do
  sp.X = c[1]
  assert(sp.X == c[1] and math.type(sp.X) == math.type(c[1]), "X " .. c[1] .. " read back as " .. sp.X)
  local at = drawnAt()
  assert(at == c[2], "X " .. c[1] .. " drawn at " .. tostring(at) .. ", not " .. c[2])
end
-- Ties go up on both sides of zero, as math.floor(v + 0.5): -0.5 to 0, -1.5 to -1.
for _, v in ipairs({-0.5, -1.5, -2.5, 0.5, 1.5, -1e9 - 0.5}) do
  sp.Y = v
  assert(sp.Y == v)
  assert(sp.ScreenY == v, "ScreenY " .. sp.ScreenY .. " for Y " .. v)
end
-- Far values keep their fraction; beyond 32 bits after rounding is an error.
sp.X = 2147483647.25
assert(sp.X == 2147483647.25)
s:Update()  -- the field handed to the module: the next write is checked at once
assert(not pcall(function() sp.X = 2147483647.5 end))
sp.X = -2147483648.5
assert(sp.X == -2147483648.5)
-- The bounds themselves are whole numbers like any other, one past them is refused: on
-- the arguments' path as on the properties'.
host.press("mouse1", 2147483647, -2147483648)
local ok, e = pcall(host.press, "mouse1", 2147483648, 0)
assert(not ok and e:find("host.press x: 2147483648 is outside the 32-bit range", 1, true), e)
ok, e = pcall(host.press, "mouse1", 0, -2147483649)
assert(not ok and e:find("host.press y: -2147483649 is outside the 32-bit range", 1, true), e)
-- NewSprite's x and y keep theirs too.
local b = s:NewSprite(dot, 10.5, -3.5)
assert(b.X == 10.5 and b.Y == -3.5, b.X .. "," .. b.Y)
print("positions ok")
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("positions ok"), std::string::npos) << o.out;
}

// The pattern the README invites: a speed times host.dt added every frame. At 20 px/s the
// sprite moves (rounded, each step of 0.32 px was lost), at 40 px/s it moves at 40, not 62.5.
TEST(Positions, SmallStepsEveryFrameAddUp) {
    Workspace w;
    const Outcome o = runScene(w, R"(
local win = Window{width = 64, height = 64}
local s = win:SpriteSurface{width = 64, height = 64}
local dot = Picture.new(1, 1, 0)
local slow, fast, scrolled = s:NewSprite(dot, 0, 0), s:NewSprite(dot, 0, 10), s:NewSprite(dot, 0, 20)
local t = 0
function s.NextFrame(surf)
  if host.frame > 1 then
    slow.X = slow.X + 20 * host.dt
    fast.X = fast.X + 40 * host.dt
    surf.ScrollY = surf.ScrollY + 10 * host.dt
    scrolled.ScreenX = scrolled.ScreenX + 30 * host.dt
    t = t + host.dt
  end
  if host.frame == 101 then surf:Stop() end
end
s:Run()
local function near(a, b) return math.abs(a - b) < 1e-6 end
assert(near(slow.X, 20 * t), "slow at " .. slow.X .. " after " .. t .. " s")
assert(near(fast.X, 40 * t), "fast at " .. fast.X)
assert(near(s.ScrollY, 10 * t), "scroll at " .. s.ScrollY)
assert(near(scrolled.ScreenX, 30 * t) and near(scrolled.X, 30 * t), "ScreenX at " .. scrolled.ScreenX)
print(string.format("moved %.2f %.2f %.2f in %.2f s", slow.X, fast.X, s.ScrollY, t))
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("moved 32.00 64.00 16.00 in 1.60 s"), std::string::npos) << o.out;
}

// ScreenX is X less the view's whole-pixel scroll; a scroll's fraction is kept for ScrollX
// and the view stands at its nearest pixel.
TEST(Positions, ScreenPositionsAndScrollsKeepTheirFractions) {
    Workspace w;
    const Outcome o = runScene(w, R"(
local win = Window{width = 64, height = 64}
local s = win:SpriteSurface{width = 64, height = 64, ScrollX = 2.5}
local sp = s:NewSprite(Picture.new(2, 2, 0), 10, 0)
assert(s.ScrollX == 2.5, s.ScrollX)
assert(sp.ScreenX == 7 and math.type(sp.ScreenX) == "integer", sp.ScreenX)  -- the view is at 3
sp.ScreenX = 7.25
assert(sp.ScreenX == 7.25 and sp.X == 10.25, sp.ScreenX .. " " .. sp.X)
s.ScrollX = 2.75                 -- the same whole pixel: nothing scrolls, X keeps its fraction
assert(s.ScrollX == 2.75 and sp.X == 10.25 and sp.ScreenX == 7.25)
s:Scroll(1, 0)                   -- a whole-pixel scroll by the method: the module's offset
assert(s.ScrollX == 4 and sp.ScreenX == 6.25, s.ScrollX .. " " .. sp.ScreenX)
s.ScrollY = -0.5                 -- ties up: the view stays at 0
assert(s.ScrollY == -0.5 and sp.ScreenY == 0)
print("screen ok")
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("screen ok"), std::string::npos) << o.out;
}

// The view set first, then each sprite placed by where it shows in the view: ScreenX and
// ScreenY count from the view as it stands after the scroll, whether it was scrolled by
// the method or by assigning ScrollX, and the module draws the sprite there. A field in use
// that ScreenX writes over does not come back when the module next takes the fields.
TEST(Positions, ScreenPositionsWrittenAfterAScrollDrawInTheView) {
    Workspace w;
    const Outcome o = runScene(w, R"(
local win = Window{width = 64, height = 64, fill = 0xFFFFFF}
local s = win:SpriteSurface{width = 64, height = 64, Backdrop = Picture.new(64, 64, 0xFFFFFF)}
local dot = Picture.new(1, 1, 0)
local a, b, c = s:NewSprite(dot, 0, 0), s:NewSprite(dot, 0, 0), s:NewSprite(dot, 0, 0)
local function black()  -- the black pixels of the window, row by row
  local at = {}
  for y = 0, 63 do for x = 0, 63 do if win:pixel(x, y) == 0 then at[#at + 1] = x .. "," .. y end end end
  return table.concat(at, " ")
end
local frames = 0
function s.NextFrame(surf)
  frames = frames + 1
  surf:Scroll(3, 2)
  a.ScreenX, a.ScreenY = 5 + frames, 7
  b.ScreenY = 20.5
  b.ScreenX = 30.25
  c.ScreenX, c.ScreenY = 40, -0.5  -- ties up: row 0
  if frames == 4 then surf:Stop() end
end
s:Run()
print("run: view " .. s.ScrollX .. "," .. s.ScrollY .. " a " .. a.X .. "," .. a.Y .. " " .. a.ScreenX .. "," .. a.ScreenY ..
      " b " .. b.X .. "," .. b.Y .. " " .. b.ScreenX .. "," .. b.ScreenY .. " c " .. c.Y .. " drawn " .. black())
s.NextFrame = nil
s.ScrollX = 100
a.ScreenX = 10
s:Update()
print("assigned: a " .. a.X .. " " .. a.ScreenX .. " drawn " .. black())
for i = 1, 6 do a.X = a.X + 1 end  -- in use: the table holds it
a.ScreenX = 3
print("in use: a " .. a.X .. " " .. a.ScreenX)
s:Update()
print("updated: a " .. a.X .. " " .. a.ScreenX .. " drawn " .. black())
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("run: view 12,8 a 21,15 9,7 b 42.25,28.5 30.25,20.5 c 7.5 drawn 40,0 9,7 30,21\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("assigned: a 110 10 drawn 10,7\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("in use: a 103 3\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("updated: a 103 3 drawn 3,7\n"), std::string::npos) << o.out;
}

// Once the script has met its end (a frame asked for past the frame limit) and caught it,
// writes that run a setter routine of the module are refused as the end again: the sprite
// keeps what it had.
TEST(Positions, SetterWritesAfterACaughtEndAreRefused) {
    Workspace w;
    const Outcome o = w.run({w.write("scene.lua", R"(
local win = Window{width = 64, height = 64}
local s = win:SpriteSurface{width = 64, height = 64}
local sp = s:NewSprite(Picture.new(4, 4, 0), 0, 0)
s:Run()
local asked = pcall(function() s:Update() end)
local screen = pcall(function() sp.ScreenX = 5 end)
local priority = pcall(function() sp.Priority = 3 end)
print("asked " .. tostring(asked) .. ", ScreenX " .. tostring(screen) .. ", Priority " .. tostring(priority) ..
      ", at " .. sp.X .. " " .. sp.Priority)
)"), "--frames", "3"}, "", 30);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("asked false, ScreenX false, Priority false, at 0 0\n"), std::string::npos) << o.out;
}

// A field in use (read or written a few times since the last call into the module) takes
// what the script gives it as a table field does; the module gets it at the next call into
// it, or when the handler returns, and a value that is no position is refused there.
TEST(Positions, AFieldInUseIsCheckedWhenTheModuleGetsIt) {
    Workspace w;
    const Outcome o = runScene(w, R"lua(
local win = Window{width = 64, height = 64}
local s = win:SpriteSurface{width = 64, height = 64}
local sp = s:NewSprite(Picture.new(2, 2, 0), 0, 0)
for i = 1, 1000 do sp.X = sp.X + 0.25 end
assert(sp.X == 250 and sp.ScreenX == 250)      -- ScreenX asks the module, which has 250
for i = 1, 4 do sp.Y = i end
sp.Y = "far"
local ok, err = pcall(function() s:Update() end)
assert(not ok and err:find("scene.lua:9: Sprite.Y expects a number, got string %(assigned since the last call into the module%)"), err)
assert(sp.Y == 4, "the module kept " .. tostring(sp.Y))
function s.NextFrame(surf)
  for i = 1, 5 do sp.X = sp.X + 1 end
  if host.frame == 3 then sp.X = nil end
end
s:Run()
)lua");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("scene.lua:12: Sprite.X expects a number, got nil (assigned in the NextFrame handler)"),
              std::string::npos)
        << o.err;
}

// A field in use reaches the module before it goes on: a Collision handler that moves a
// sprite away in small steps keeps the pass from raising that sprite's next pair, and a
// frame asked for after a loop of steps draws the sprite where the loop left it.
TEST(Positions, AFieldInUseReachesTheModuleBeforeItGoesOn) {
    Workspace w;
    const Outcome o = runScene(w, R"lua(
local win = Window{width = 64, height = 64, fill = 0xFFFFFF}
local s = win:SpriteSurface{width = 64, height = 64, Backdrop = Picture.new(64, 64, 0xFFFFFF)}
local pic = Picture.new(8, 8, 0)
local a = s:NewSprite(pic, 0, 0, {Group = 1})
local b = s:NewSprite(pic, 2, 0, {Group = 2})
local c = s:NewSprite(pic, 4, 0, {Group = 3})
local seen = {}
function s.Collision(surf, p, q)
  seen[#seen + 1] = p.Group .. "-" .. q.Group
  if p == c then for i = 1, 40 do c.X = c.X + 1 end end   -- far from a, in steps
end
s:Update()
print("pairs " .. table.concat(seen, " "))
for i = 1, 10 do b.Y = b.Y + 2.5 end
s.Collision = nil
s:Update()
print("b at y " .. b.Y .. ", pixel " .. string.format("%06X", win:pixel(3, 25)) .. " " .. string.format("%06X", win:pixel(3, 2)))
)lua");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("pairs 3-2 2-1\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("b at y 25.0, pixel 000000 000000\n"), std::string::npos) << o.out;
}

// The drawing calls take positions as the properties do.
TEST(Positions, DrawingCallsTakeFractionsAtTheNearestPixel) {
    Workspace w;
    const Outcome o = runScene(w, R"(
local g = Picture.new(8, 8)
g:fillRect(0.5, 0, 1, 1, 0)            -- pixel 1
g:fillRect(2.49, 0, 1.5, 1, 0x0000FF)  -- pixels 2 and 3
g:pixel(5.5, 0.25, 0x00FF00)           -- pixel (6, 0)
g:line(0, 2.5, 7.4, 2.5, 0xFF0000)     -- row 3
g:fillOval(0, 4, 3.5, 3.5, 0x00FFFF)   -- 4 x 4 at (0, 4)
g:drawPicture(Picture.new(1, 1, 0x123456), 7.5, 7.5)  -- clipped away at (8, 8)
assert(g:pixel(0, 0) == 0xFFFFFF and g:pixel(1, 0) == 0 and g:pixel(2, 0) == 0x0000FF and g:pixel(3, 0) == 0x0000FF)
assert(g:pixel(4, 0) == 0xFFFFFF and g:pixel(6, 0) == 0x00FF00)
assert(g:pixel(0, 3) == 0xFF0000 and g:pixel(7, 3) == 0xFF0000 and g:pixel(0, 2) == 0xFFFFFF)
assert(g:pixel(1.5, 5.5) == 0x00FFFF and g:pixel(7, 7) == 0xFFFFFF)
print("drawing ok")
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("drawing ok"), std::string::npos) << o.out;
}

}  // namespace
