// Event handlers as the script sets them, however often and wherever it sets them: a
// handler replaced or cleared in the middle of a collision pass takes effect from the next
// event on, each control's events reach its own handler, and a script with thousands of
// sprites reads and writes every one of them as given.
#include <gtest/gtest.h>

#include <string>

#include "tests/runner/harness.h"

namespace {

using runner_test::Outcome;
using runner_test::Workspace;

Outcome runScene(const Workspace& w, const std::string& text) {
    return w.run({w.write("scene.lua", text), "--frames", "20"}, "", 60);
}

// Three sprites of groups 1, 2 and 3 on one spot raise three Collision events a pass
// (3-2, 3-1, 2-1). Each case sets the handler up; the pass shows who saw which event.
struct MidPassCase {
    const char* name;
    const char* handlers;  // sets s.Collision; may use log(tag, a, b) and the sprites
    const char* expected;  // what the log holds after one Update
};

class HandlerChangedMidPass : public ::testing::TestWithParam<MidPassCase> {};

TEST_P(HandlerChangedMidPass, TakesEffectFromTheNextEvent) {
    Workspace w;
    const Outcome o = runScene(w, std::string(R"(
local win = Window{width = 32, height = 32}
local s = win:SpriteSurface{width = 32, height = 32}
local pic = Picture.new(8, 8, 0)
s:NewSprite(pic, 0, 0, {Group = 1})
s:NewSprite(pic, 2, 2, {Group = 2})
s:NewSprite(pic, 4, 4, {Group = 3})
local seen = {}
local function log(tag, a, b) seen[#seen + 1] = tag .. a.Group .. b.Group end
)") + GetParam().handlers + R"(
s:Update()
print("seen " .. table.concat(seen, " "))
seen = {}
s:Update()
print("again " .. table.concat(seen, " "))
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(GetParam().expected), std::string::npos) << o.out;
}

INSTANTIATE_TEST_SUITE_P(
    Collision, HandlerChangedMidPass,
    ::testing::Values(
        MidPassCase{"Unchanged", "function s.Collision(_, a, b) log('a', a, b) end\n",
                    "seen a32 a31 a21\nagain a32 a31 a21\n"},
        MidPassCase{"ReplacesItself",
                    "local function B(_, a, b) log('b', a, b) end\n"
                    "function s.Collision(_, a, b) log('a', a, b); s.Collision = B end\n",
                    "seen a32 b31 b21\nagain b32 b31 b21\n"},
        MidPassCase{"ReplacedFromACoroutine",
                    "local function B(_, a, b) log('b', a, b) end\n"
                    "function s.Collision(_, a, b)\n"
                    "  log('a', a, b); coroutine.wrap(function() s.Collision = B end)()\n"
                    "end\n",
                    "seen a32 b31 b21\nagain b32 b31 b21\n"},
        MidPassCase{"ClearsItself", "function s.Collision(_, a, b) log('a', a, b); s.Collision = nil end\n",
                    "seen a32\nagain \n"},
        MidPassCase{"SwapsBackAndForth",
                    "local A, B\n"
                    "function A(_, a, b) log('a', a, b); s.Collision = B end\n"
                    "function B(_, a, b) log('b', a, b); s.Collision = A end\n"
                    "s.Collision = A\n",
                    "seen a32 b31 a21\nagain b32 a31 b21\n"},
        MidPassCase{"SetAgainToTheSameFunction",
                    "local n = 0\n"
                    "local function A(_, a, b) n = n + 1; log('a' .. n, a, b); s.Collision = A end\n"
                    "s.Collision = A\n",
                    "seen a132 a231 a321\nagain a432 a531 a621\n"}),
    [](const ::testing::TestParamInfo<MidPassCase>& i) { return std::string(i.param.name); });

// An error in a handler set mid-pass names that handler's own line, as any other does.
TEST(EventHandlers, AnErrorInAReplacementNamesItsLine) {
    Workspace w;
    const Outcome o = runScene(w, R"(local win = Window{width = 32, height = 32}
local s = win:SpriteSurface{width = 32, height = 32}
local pic = Picture.new(8, 8, 0)
s:NewSprite(pic, 0, 0, {Group = 1})
s:NewSprite(pic, 2, 2, {Group = 2})
local function B(_, a, b)
  error("second handler")
end
function s.Collision(_, a, b) s.Collision = B end
s:Update()
s:Update()
)");
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.err.find("scene.lua:7: second handler"), std::string::npos) << o.err;
}

// Two surfaces, each with its own handler, take turns, and one composes the other from
// within its handler: every event reaches the handler of the surface that raised it, with
// that surface as its first argument.
TEST(EventHandlers, EachControlsEventsReachItsOwnHandler) {
    Workspace w;
    const Outcome o = runScene(w, R"(
local win = Window{width = 64, height = 32}
local pic = Picture.new(8, 8, 0)
local seen = {}
local surfaces = {}
for k = 1, 2 do
  local s = win:SpriteSurface{left = (k - 1) * 32, width = 32, height = 32}
  for g = 1, 3 do s:NewSprite(pic, 2 * g, 2 * g, {Group = g}) end
  surfaces[k] = s
  s.Collision = function(surf, a, b)
    seen[#seen + 1] = k .. (surf == surfaces[k] and "=" or "!") .. a.Group .. b.Group
    if k == 1 and #seen == 1 then surfaces[2]:Update() end
  end
end
surfaces[1]:Update()
surfaces[2]:Update()
print("seen " .. table.concat(seen, " "))
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("seen 1=32 2=32 2=31 2=21 1=31 1=21 2=32 2=31 2=21\n"), std::string::npos) << o.out;
}

// More sprites than any small table of them holds, some made and dropped on the way:
// every sprite's X and Y, whole or with a fraction, read back as written and move it.
TEST(EventHandlers, ThousandsOfSpritesReadBackAsWritten) {
    Workspace w;
    const Outcome o = runScene(w, R"(
local win = Window{width = 64, height = 64}
local s = win:SpriteSurface{width = 64, height = 64}
local pic = Picture.new(1, 1, 0)
local kept = {}
for i = 1, 12000 do
  local sp = s:NewSprite(pic, 0, 0)
  if i % 3 ~= 0 then kept[#kept + 1] = sp else sp:Close() end
  if i % 2000 == 0 then collectgarbage() end
end
collectgarbage()
for round = 1, 3 do
  for i, sp in ipairs(kept) do
    local x, y = (i * 7 + round) % 50, (i % 2 == 0) and (i % 40) + 0.25 or (i % 40)
    sp.X, sp.Y = x, y
  end
  s:Update()
  for i, sp in ipairs(kept) do
    local x, y = (i * 7 + round) % 50, (i % 2 == 0) and (i % 40) + 0.25 or (i % 40)
    assert(sp.X == x and sp.Y == y and math.type(sp.Y) == math.type(y),
           "sprite " .. i .. " reads " .. sp.X .. "," .. sp.Y .. " not " .. x .. "," .. y)
  end
  for i = 1, #kept, 3 do kept[i] = nil end
  collectgarbage()
  local again = {}
  for _, sp in pairs(kept) do again[#again + 1] = sp end
  kept = again
end
local last = kept[#kept]
last.X, last.Y = 9, 9
last:Close()
local ok, e = pcall(function() last.X = 3 end)
assert(not ok and e:find("is closed", 1, true), tostring(e))
print("sprites ok " .. #kept)
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("sprites ok"), std::string::npos) << o.out;
}

}  // namespace

namespace {

// Objects an event hands its handler: a Graphics lent to PaintTile is new for each tile,
// even while the script keeps the last one (which refuses once its tile is done), and a
// sprite the script does not hold, collected between events, comes back as a live one.
TEST(EventHandlers, LentAndCollectedObjectsComeBackLive) {
    Workspace w;
    const Outcome o = runScene(w, R"(
local win = Window{width = 128, height = 64}
local s = win:SpriteSurface{width = 128, height = 64}
local kept, tiles, same = nil, 0, 0
function s.PaintTile(surf, g, col, row)
  if g == kept then same = same + 1 end
  kept = g
  tiles = tiles + 1
  g:fillRect(0, 0, 64, 64, 0x336699)
end
local pic = Picture.new(8, 8, 0)
for g = 1, 3 do s:NewSprite(pic, 2 * g, 2 * g, {Group = g}) end
local seen = {}
function s.Collision(surf, a, b)
  collectgarbage()
  seen[#seen + 1] = a.Group .. b.Group
  collectgarbage()
end
s:Update()
collectgarbage()
s:Update()
assert(tiles > 1 and same == 0, tiles .. " tiles, " .. same .. " with the graphics of the one before")
local ok, e = pcall(kept.fillRect, kept, 0, 0, 1, 1, 0)
assert(not ok, "a graphics kept after its tile still draws")
assert(win:pixel(70, 30) == 0x336699, string.format("%06X", win:pixel(70, 30)))
print("seen " .. table.concat(seen, " "))
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("seen 32 31 21 32 31 21\n"), std::string::npos) << o.out;
}

}  // namespace
