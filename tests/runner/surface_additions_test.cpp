// What spritehost adds to a surface and its sprites beyond the module's records: tiles
// repainted once a PaintTile handler comes late, NewSprite's table of properties, the group
// pairs that raise Collision, and the small refusals of bad values.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/runner/harness.h"

namespace {

using runner_test::Outcome;
using runner_test::Workspace;

// The same tiled plane, its handler assigned before or after the surface is placed with a
// scroll; each tile's colour says its column and row, none is black.
std::string planeScene(const std::string& order, const std::string& scroll) {
    return R"(
local order, scroll = ")" + order + R"(", )" + scroll + R"(
local win = Window{width = 160, height = 96}
local events = 0
local function paint(surf, g, col, row)
  events = events + 1
  g:fillRect(0, 0, 64, 64, 0x200000 * (col % 8) + 0x2000 * (row % 8) + 0x40)
  g:fillRect(col % 64, row % 64, 3, 3, 0xFFFF00)
end
local fields = {width = 160, height = 96, ScrollX = scroll, ScrollY = -scroll // 3}
if order == "first" then fields.PaintTile = paint end
local s = win:SpriteSurface(fields)
if order == "after" then s.PaintTile = paint end
local frames = 0
function s.NextFrame(surf)
  frames = frames + 1
  surf.ScrollX = surf.ScrollX + 3
  if frames == 3 then surf:Stop() end
end
s:Run()
print("events " .. events)
)";
}

struct PlaneCase {
    const char* name;
    const char* scroll;
};

class LatePaintTile : public ::testing::TestWithParam<PlaneCase> {};

// A handler assigned after a scroll painted the plane without it gives the frame the
// handler-first order gives, at small and far scrolls alike.
TEST_P(LatePaintTile, PaintsThePlaneAsAHandlerGivenFirst) {
    Workspace w;
    auto runOrder = [&](const std::string& order) {
        const std::string out = w.path(order + ".png");
        const Outcome o = w.run({w.write(order + ".lua", planeScene(order, GetParam().scroll)), "--out", out}, "", 60);
        EXPECT_EQ(o.status, 0) << o.err;
        return runner_test::png(out);
    };
    const runner::Image first = runOrder("first"), after = runOrder("after");
    ASSERT_EQ(first.width, 160);
    ASSERT_EQ(after.width, 160);
    for (int y = 0; y < 96; y += 7) {
        for (int x = 0; x < 160; x += 5) {
            ASSERT_NE(runner_test::at(after, x, y), 0u) << "black at " << x << "," << y;
            ASSERT_EQ(runner_test::at(after, x, y), runner_test::at(first, x, y)) << x << "," << y;
        }
    }
}

const PlaneCase kPlanes[] = {{"Near", "1000"}, {"Far", "2000000000"}, {"FarBack", "-2000000000"}, {"Odd", "77"}};
INSTANTIATE_TEST_SUITE_P(Scrolls, LatePaintTile, ::testing::ValuesIn(kPlanes),
                         [](const ::testing::TestParamInfo<PlaneCase>& i) { return std::string(i.param.name); });

// Where nothing was painted yet (no scroll, no frame), a handler assigned after the surface
// is placed sees exactly the events it always did: one per tile of the first rebuild.
TEST(LatePaintTileExact, NoRepaintBeforeTheFirstFrame) {
    Workspace w;
    for (const char* order : {"first", "after"}) {
        const Outcome o = w.run({w.write("plane.lua", planeScene(order, "0")), "--frames", "10"}, "", 30);
        ASSERT_EQ(o.status, 0) << o.err;
        // 160 x 96: a 320 x 256 tile buffer, 6 x 5 tiles; no wrap in 9 pixels of scroll.
        EXPECT_NE(o.out.find("events 30\n"), std::string::npos) << order << ": " << o.out;
    }
}

// NewSprite's table sets the sprite's properties before it is first drawn; a HUD made with
// a high Priority stays over sprites made after it with a lower one, while the module's
// own rule (last Priority plus 1) still holds without a table.
TEST(NewSpriteTable, SetsPropertiesBeforeTheFirstDraw) {
    Workspace w;
    const Outcome o = w.run({w.write("hud.lua", R"(
local win = Window{width = 32, height = 32}
local s = win:SpriteSurface{width = 32, height = 32}
local red, green, blue = Picture.new(8, 8, 0xFF0000), Picture.new(8, 8, 0x00FF00), Picture.new(8, 8, 0x0000FF)
local hud = s:NewSprite(red, 0, 0, {Priority = 10})
local star = s:NewSprite(green, 4, 0, {Priority = 1, Group = 2, X = 2.5})
assert(star.Priority == 1 and star.Group == 2 and star.X == 2.5, star.Priority .. " " .. star.Group .. " " .. star.X)
local plain = s:NewSprite(blue, 4, 16)
assert(plain.Priority == 11, "module rule: " .. plain.Priority)
local over = s:NewSprite(red, 0, 16)          -- Priority 12, above plain
s:Update()
assert(win:pixel(5, 2) == 0xFF0000, string.format("HUD covered: %06X", win:pixel(5, 2)))
assert(win:pixel(9, 2) == 0x00FF00)
assert(win:pixel(5, 18) == 0xFF0000)
local ok, err = pcall(function() s:NewSprite(red, 0, 0, {Priorty = 3}) end)
assert(not ok and err:find("Sprite has no property Priorty, did you mean `Priority`%?"), err)
ok, err = pcall(function() s:NewSprite(red, 0, 0, {Group = "two"}) end)
assert(not ok and err:find("Sprite.Group expects an integer, got string"), err)
print("hud ok")
)")},
                            "", 30);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("hud ok"), std::string::npos) << o.out;
}

// Three sprites of groups 1, 2 and 3 on one spot: every pair collides by the module's rule;
// with CollisionPairs only the listed ones reach the handler and the count.
TEST(CollisionPairs, OnlyListedGroupPairsRaiseCollision) {
    Workspace w;
    const Outcome o = w.run({w.write("pairs.lua", R"(
local win = Window{width = 32, height = 32}
local pairsGiven = {{2, 3}, {1, 1}}
local s = win:SpriteSurface{width = 32, height = 32, CollisionPairs = pairsGiven}
local pic = Picture.new(8, 8, 0)
local ship = s:NewSprite(pic, 0, 0, {Group = 1})
local bullet = s:NewSprite(pic, 2, 2, {Group = 2})
local enemy = s:NewSprite(pic, 4, 4, {Group = 3})
local seen = {}
function s.Collision(surf, a, b) seen[#seen + 1] = a.Group .. "-" .. b.Group end
s:Update()
print("pairs " .. table.concat(seen, " "))
local listed = s.CollisionPairs
print("listed " .. (listed and (#listed .. " " .. listed[1][1] .. listed[1][2] .. " " .. listed[2][1] .. listed[2][2]) or "nil"))
s.CollisionPairs = nil
seen = {}
s:Update()
print("reset " .. table.concat(seen, " "))
)"),
                             "--frames", "5"},
                            "", 30);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("pairs 3-2\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("listed 2 11 23\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("reset 3-2 3-1 2-1\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(", 4 collisions raised"), std::string::npos) << o.out;
}

struct RefusalCase {
    const char* name;
    const char* body;      // after a window, a surface s, a sprite sp; errors on line 4 on
    const char* expected;  // a regular expression the error output must match
};

class Refuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refuses, WithAnErrorSayingWhy) {
    Workspace w;
    const std::string scene = w.write("scene.lua",
                                      "local win = Window{width = 64, height = 64}\n"
                                      "local s = win:SpriteSurface{width = 64, height = 64}\n"
                                      "local sp = s:NewSprite(Picture.new(4, 4, 0), 0, 0)\n" +
                                          std::string(GetParam().body));
    const Outcome o = w.run({scene}, "cd " + runner_test::quote(w.dir().string()) + " &&", 30);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(std::regex_search(o.err, std::regex(GetParam().expected))) << o.err;
}

const RefusalCase kRefusals[] = {
    {"RgbPartAboveRange", "host.rgb(300, 0, 0)\n", R"(scene\.lua:4: host\.rgb r must be 0 to 255, got 300)"},
    {"RgbPartBelowRange", "host.rgb(0, 0, -1)\n", R"(scene\.lua:4: host\.rgb b must be 0 to 255, got -1)"},
    {"FrameSpeedNegative", "s.FrameSpeed = -1\n", R"(scene\.lua:4: SpriteSurface\.FrameSpeed must be 0 to 21474)"},
    {"FrameSpeedInTheTable", "win:SpriteSurface{FrameSpeed = 30000}\n", R"(SpriteSurface\.FrameSpeed must be 0 to 21474)"},
    {"SoundDurationReadOnly", "local snd = Sound.fromSamples({0.1}, 44100)\nsnd.duration = 5\n",
     R"(scene\.lua:5: Sound\.duration is read-only)"},
    {"SamplesWithAHole", "Sound.fromSamples({0.1, nil, 0.3}, 44100)\n",
     R"(scene\.lua:4: Sound\.fromSamples: the list of samples has a hole at 2)"},
    {"ClosedSpriteWrite", "sp:Close()\nsp.X = 3\n", R"(scene\.lua:5: Sprite\.X: this Sprite is closed)"},
    {"ClosedSpriteSetter", "sp:Close()\nsp.Priority = 3\n", R"(scene\.lua:5: Sprite\.Priority: this Sprite is closed)"},
    {"HugeDrawingSize", "Picture.new(4, 4):fillRect(0, 0, 1e300, 1e300, 0)\n",
     R"(scene\.lua:4: fillRect width: 1e\+300 is outside the 32-bit range)"},
    {"NotANumberDrawing", "Picture.new(4, 4):fillRect(0/0, 0, 1, 1, 0)\n", R"(fillRect x: nan \(not a number\) is not finite)"},
    {"SaveUnderAnotherFormat", "Picture.new(4, 4):save('out.gif')\n",
     R"(scene\.lua:4: picture:save writes PNG files: the name must end in \.png, got out\.gif)"},
    {"CollisionPairsGroupZero", "s.CollisionPairs = {{0, 1}}\n",
     R"(SpriteSurface\.CollisionPairs entry 1: group 0 takes no part in collisions)"},
    {"CollisionPairsNotAPair", "s.CollisionPairs = {{1, 2}, {3}}\n",
     R"(SpriteSurface\.CollisionPairs entry 2 must be a pair of groups \{a, b\})"},
};
INSTANTIATE_TEST_SUITE_P(Table, Refuses, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// A closed sprite attached again takes writes again.
TEST(ClosedSprites, TakeWritesAgainOnceAttached) {
    Workspace w;
    const Outcome o = w.run({w.write("again.lua", R"(
local win = Window{width = 32, height = 32}
local s = win:SpriteSurface{width = 32, height = 32}
local sp = s:NewSprite(Picture.new(4, 4, 0), 0, 0)
sp:Close()
assert(not pcall(function() sp.Y = 1 end))
s:Attach(sp)
sp.Y = 1.5
assert(sp.Y == 1.5)
print("again ok")
)")},
                            "", 30);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("again ok"), std::string::npos);
}

// A sprite is a Lua table holding its Handle under a private key: a script that copies
// the Handle into another table, takes a sprite's metatable away or lets sprites go in
// numbers gets errors or plain tables, never a crash, and the sprites it keeps work on.
TEST(ObjectTables, MisuseLeavesTheBindingSound) {
    Workspace w;
    const Outcome o = w.run({w.write("tables.lua", R"(
local win = Window{width = 32, height = 32}
local s = win:SpriteSurface{width = 32, height = 32}
local pic = Picture.new(4, 4, 0)
local sp = s:NewSprite(pic, 1, 2)
local copy = setmetatable({}, getmetatable(sp))
for k, v in next, sp do rawset(copy, k, v) end
print("copy", pcall(function() copy.X = 5 end))
local plain = s:NewSprite(pic, 3, 4)
setmetatable(plain, nil)
print("plain", pcall(function() return plain.X end), pcall(function() s:Attach(plain) end))
plain, copy = nil, nil
for round = 1, 20 do
  for i = 1, 300 do local t = s:NewSprite(pic, i, i) for j = 1, 5 do t.X = t.X + 1 end t:Close() end
  collectgarbage()
end
for i = 1, 10 do sp.X = sp.X + 0.5 end
s:Update()
print("kept", sp.X, sp.Y, type(sp), tostring(sp):match("^Sprite: "))
)")},
                            "", 60);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("copy\tfalse\t"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("plain\ttrue\tfalse\t"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("kept\t6.0\t2\ttable\tSprite: "), std::string::npos) << o.out;
}

TEST(FramesOption, RefusesANegativeCountBriefly) {
    Workspace w;
    const Outcome o = w.run({w.write("scene.lua", "print(1)\n"), "--frames", "-1"}, "", 30);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("--frames: a whole number of frames, 0 or more, not -1"), std::string::npos) << o.err;
    EXPECT_LT(o.err.find('\n'), 120u) << o.err;
}

}  // namespace
