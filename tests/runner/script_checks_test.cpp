// Tests of what spritehost does with the values and names a script gives it.
//
// What spritehost does with what a script gives it: numbers for Integer slots, names that
// do not exist, and places, sizes and depths the module would not take as given.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <regex>

#include "runner/lua/binding.h"
#include "tests/runner/harness.h"

namespace {

using runner_test::Outcome;
using runner_test::Workspace;

// Every scene below starts with a window, a surface and a sprite.
const std::string kPrelude =
    "local win = Window{width = 64, height = 64}\n"
    "local s = win:SpriteSurface{width = 64, height = 64}\n"
    "local sp = s:NewSprite(Picture.new(4, 4, 0), 0, 0)\n";

Outcome runScene(const Workspace& w, const std::string& body) {
    return w.run({w.write("scene.lua", kPrelude + body)}, "", 30);
}

// One script that must fail. All three members point at string literals, which live as long as the
// program, so rows can be copied freely into the test parameters.
struct Case {
    const char* name;
    const char* body;      // after kPrelude; its errors are on line 4 on
    // It is searched for, not matched against the whole text, so a pattern may leave out the
    // position or the tail of the message. Dots, parentheses, plus signs and question marks that
    // are meant literally need a backslash.
    const char* expected;  // a regular expression the error output must match
};

// One fixture serves four tables: numbers, names, foreign objects and ranges. The prefix given at
// each instantiation keeps them apart in test names, as in
// Numbers/ScriptRefuses.WithAnErrorNamingWhatIsAllowed/HugeFloat.
class ScriptRefuses : public ::testing::TestWithParam<Case> {};

TEST_P(ScriptRefuses, WithAnErrorNamingWhatIsAllowed) {
    Workspace w;
    const Outcome o = runScene(w, GetParam().body);
    // An expectation rather than an assertion, so that the message is still checked when the
    // status is wrong. A script that runs to its end without an error fails here.
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(std::regex_search(o.err, std::regex(GetParam().expected))) << o.err;
}

const Case kNumberErrors[] = {
    {"AboveTheRangeAfterRounding", "sp.X = 2147483647.5\n",
     R"(scene\.lua:4: Sprite\.X: 2147483647\.5 is outside the 32-bit range -2147483648 to 2147483647)"},
    {"BelowTheRangeAfterRounding", "sp.Y = -2147483648.6\n", R"(scene\.lua:4: Sprite\.Y: -2147483648\.6 is outside the 32-bit range)"},
    {"BelowTheRangeAfterRoundingSetter", "sp.Priority = -2147483648.5\n",
     R"(scene\.lua:4: Sprite\.Priority: -2147483648\.5 is outside the 32-bit range)"},
    {"IntegerBeyond32Bits", "sp.X = 1 << 31\n", R"(Sprite\.X: 2147483648 is outside the 32-bit range -2147483648 to 2147483647)"},
    {"HugeFloat", "sp.X = 1e300\n", R"(Sprite\.X: 1e\+300 is outside the 32-bit range)"},
    {"Infinity", "sp.X = math.huge\n", R"(Sprite\.X: inf is not finite)"},
    {"NotANumberAtAll", "sp.X = 0/0\n", R"(Sprite\.X: nan \(not a number\) is not finite)"},
    {"StringIsNoNumber", "sp.X = '3'\n", R"(scene\.lua:4: Sprite\.X expects a number, got string)"},
    {"BooleanIsNoNumber", "sp.X = true\n", R"(Sprite\.X expects a number, got boolean)"},
    {"SetterNotANumber", "sp.Priority = 0/0\n", R"(Sprite\.Priority expects an integer, got -?nan)"},
    {"SetterString", "sp.Group = '3'\n", R"(scene\.lua:4: Sprite\.Group expects an integer, got string)"},
    {"SetterPropertyRange", "sp.Priority = 3e9\n", R"(Sprite\.Priority: 3000000000\.0 is outside the 32-bit range)"},
    {"ScreenPositionString", "sp.ScreenX = '3'\n", R"(scene\.lua:4: Sprite\.ScreenX expects a number, got string)"},
    {"ScreenPositionRange", "s:Scroll(0, 5)\nsp.ScreenY = 2147483647.5\n",
     R"(scene\.lua:5: Sprite\.ScreenY: 2147483647\.5 is outside the 32-bit range)"},
    {"ScreenPositionAfterAFieldInUse", "for i = 1, 4 do sp.Y = i end\nsp.Y = 'far'\nsp.ScreenX = 1\n",
     R"(scene\.lua:6: Sprite\.Y expects a number, got string \(assigned since the last call into the module\))"},
    {"MethodArgumentRange", "s:Scroll(1e10, 0)\n", R"(SpriteSurface\.Scroll argument 1 \(dx\): 10000000000\.0 is outside the 32-bit range)"},
    {"ConstructorFieldRange", "win:SpriteSurface{left = 2^40}\n", R"(window:SpriteSurface left: 1099511627776\.0 is outside the 32-bit range)"},
};
// The lambda turns the row's name into the last part of the test name. GoogleTest takes only
// letters, digits and underscores there, and no name twice within one instantiation, so new rows
// need a fresh name without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Numbers, ScriptRefuses, ::testing::ValuesIn(kNumberErrors),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Every way a number reaches an Integer slot that is no position rounds the same way:
// setters the module runs, method arguments and constructor fields (positions keep their
// fractions: positions_test.cpp).
TEST(ScriptNumbers, RoundToTheNearestIntegerWithHalvesAwayFromZero) {
    Workspace w;
    // The pairs tell this rounding from its neighbours: truncation would turn 2.5 into 2, rounding
    // halves to even would also give 2, and floor(x + 0.5) would turn -2.5 into -2. The last two
    // pairs lie outside the range by a fraction but round back into it. math.type is asked as well
    // because in Lua 3 == 3.0 holds, so equality alone would let a float pass.
    const Outcome o = runScene(w, R"(
local cases = {{2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-0.5, -1}, {0.49, 0}, {-0.49, 0}, {7, 7},
               {1e9 + 0.5, 1000000001}, {2147483647.4, 2147483647}, {-2147483648.4, -2147483648}}
for _, c in ipairs(cases) do
  sp.Priority = c[1]
  assert(math.type(sp.Priority) == "integer" and sp.Priority == c[2], "Priority: " .. c[1] .. " gave " .. sp.Priority)
  sp.Group = c[1]
  assert(sp.Group == c[2], "Group: " .. c[1] .. " gave " .. sp.Group)
end
s:Scroll(2.5, -0.5)
assert(s.ScrollX == 3 and s.ScrollY == -1)
local t = win:SpriteSurface{left = 0.4, top = 1.5, width = 31.5, height = 20.2}
assert(t.SurfaceLeft == 0 and t.SurfaceTop == 2 and t.SurfaceWidth == 32 and t.SurfaceHeight == 20)
assert(Window{width = 10.5, height = 8}.width == 11)
print("rounded")
)");
    // A Lua assert that fails ends the script with an error, and its message, with the pair that
    // went wrong, is printed from here.
    ASSERT_EQ(o.status, 0) << o.err;
    // The word is printed by the last statement, so finding it shows that the script got past all
    // its asserts.
    EXPECT_NE(o.out.find("rounded"), std::string::npos);
}

// Names that do not exist: the error suggests the nearest one when there is one.
const Case kNameErrors[] = {
    {"ReadDiffersByCase", "print(sp.x)\n", R"(scene\.lua:4: Sprite has no member x, did you mean `X`\?)"},
    {"WriteWithSwappedLetters", "sp.Prioirty = 1\n", R"(Sprite has no property Prioirty, did you mean `Priority`\?)"},
    {"WriteDiffersByCase", "s.framespeed = 3\n", R"(SpriteSurface has no property framespeed, did you mean `FrameSpeed`\?)"},
    {"MethodMissingALetter", "s:Updat()\n", R"(SpriteSurface has no member Updat, did you mean `Update`\?)"},
    {"NothingNear", "print(sp.Z)\n", R"(Sprite has no member Z\nstack traceback)"},
    {"NothingNearOnWrite", "s.Speed = 3\n", R"(SpriteSurface has no property Speed\nstack traceback)"},
    {"ControlTablePlaceField", "win:SpriteSurface{widht = 10}\n",
     R"(scene\.lua:4: window:SpriteSurface: SpriteSurface has no property or event widht, did you mean `width`\?)"},
    {"ControlTableEvent", "win:SpriteSurface{NextFrames = function() end}\n",
     R"(SpriteSurface has no property or event NextFrames, did you mean `NextFrame`\?)"},
    {"ControlTableUnnamed", "win:SpriteSurface{10, 20}\n", R"(window:SpriteSurface: fields are named)"},
    {"WindowTable", "Window{heigth = 10}\n", R"(scene\.lua:4: Window has no field heigth, did you mean `height`\?)"},
    {"WindowTableNothingNear", "Window{colour = 0}\n", R"(Window has no field colour\nstack traceback)"},
    {"WindowMember", "print(win.titel)\n", R"(Window has no member titel, did you mean `title`\?)"},
};
// Patterns ending in `\nstack traceback` demand the traceback straight after the name, so a
// suggestion in between would fail them. That is how the rows with nothing near check that none is
// made.
INSTANTIATE_TEST_SUITE_P(Names, ScriptRefuses, ::testing::ValuesIn(kNameErrors),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Objects the binding did not make, handed to its metamethods: errors, never a crash.
const Case kForeignObjects[] = {
    {"TableReadThroughTheMetatable", "local fake = setmetatable({}, getmetatable(sp))\nprint(fake.X)\n",
     R"(scene\.lua:5: Sprite\.X must be called on a Sprite \(obj:X\(\.\.\.\)\), not on table)"},
    {"TableWrittenThroughTheMetatable", "local fake = setmetatable({}, getmetatable(sp))\nfake.Y = 1\n",
     R"(scene\.lua:5: Sprite\.Y must be called on a Sprite)"},
    {"OtherTypeThroughTheMetamethod", "getmetatable(sp).__newindex(s, 'X', 1)\n", R"(Sprite\.X must be called on a Sprite \(obj:X\(\.\.\.\)\), not on SpriteSurface)"},
    {"MethodOnOtherType", "sp.Close(s)\n", R"(Sprite\.Close must be called on a Sprite \(obj:Close\(\.\.\.\)\), not on SpriteSurface)"},
};
// A metatable can be fetched by a script and put on a plain table, so having it proves nothing
// about the object. These rows check that the receiver's own type is looked at, on reads, writes
// and method calls, and that the error names the type it found.
INSTANTIATE_TEST_SUITE_P(Foreign, ScriptRefuses, ::testing::ValuesIn(kForeignObjects),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The rule itself, at its edges.
TEST(ScriptNames, TheNearestNameIsSuggestedWithinTwoEdits) {
    // The order matters to the rows below: a tie goes to the earlier name, so moving ScrollY ahead
    // of ScrollX would change what ScrollZ gets.
    const std::vector<std::string_view> names = {"Y", "X", "Priority", "PageDown", "Up", "Group", "Image", "ScrollX", "ScrollY"};
    // Two limits work together: at most two edits, and fewer than half the letters of the given
    // name. Prxxrxty has eight letters, so its three edits pass the second limit and only the
    // first refuses it; Grp is the reverse, with two edits against a half of 1.5. A name equal but
    // for case escapes both, as PRIORITY shows.
    struct Row {
        const char* given;
        const char* suggestion;  // "" for none
    } rows[] = {
        {"x", "X"},             // equal but for case, ahead of Y, also one edit away
        {"PRIORITY", "Priority"},
        {"Prioirty", "Priority"},  // two neighbours swapped: one edit
        {"Priorty", "Priority"},   // a letter missing
        {"Prxorxty", "Priority"},  // two replaced
        {"Prxxrxty", ""},          // three
        {"Grp", ""},               // two edits, but not fewer than half of three letters
        {"Grop", "Group"},
        {"PgUp", ""},              // Up is two edits away, half of four letters
        {"PageDwn", "PageDown"},
        {"ScrollZ", "ScrollX"},    // a tie: the earlier name
        {"Z", ""},
        {"", ""},
    };
    for (const Row& r : rows) {
        // The whole suffix is compared, with its leading comma and space, since it is appended
        // directly to an error message. Without a suggestion it must be empty.
        const std::string expected = *r.suggestion ? std::string(", did you mean `") + r.suggestion + "`?" : "";
        EXPECT_EQ(runner::didYouMean(r.given, names), expected) << r.given;
    }
}

// A plain table of names (the Key table) refuses keys it lacks the same way, and keeps
// its own keys, their values and their count.
TEST(ScriptNames, ATableOfNamesRefusesUnknownKeys) {
    // A bare Lua state is enough here: the function works on an ordinary table, so no scene is
    // run.
    lua_State* L = luaL_newstate();
    // The counting row needs pairs, which comes from the standard libraries.
    luaL_openlibs(L);
    lua_newtable(L);
    for (const char* name : {"PageDown", "Up", "Left"}) {
        // Each name gets the same value, so Up + PageDown must give 14. After the push the table
        // sits at -2, and lua_setfield pops the number again, leaving the table on top for the
        // next round.
        lua_pushinteger(L, 7);
        lua_setfield(L, -2, name);
    }
    // The call has to leave the stack as it found it, because lua_setglobal then takes whatever is
    // on top as the Key table.
    runner::refuseUnknownKeys(L, -1, "Key");
    lua_setglobal(L, "Key");
    struct Row {
        const char* code;
        const char* result;  // what it returns, or the error message
    } rows[] = {
        {"return Key.Up + Key.PageDown", "14"},
        {"local n = 0; for _ in pairs(Key) do n = n + 1 end; return n", "3"},
        {"return Key.PageDwn", "Key has no member PageDwn, did you mean `PageDown`?"},
        {"return Key.left", "Key has no member left, did you mean `Left`?"},
        {"return Key.PgUp", "Key has no member PgUp"},
        {"return Key[1]", "Key has members by name only"},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(luaL_loadstring(L, r.code), LUA_OK);
        // One result is asked for, and a failure leaves one error message, so a single value is on
        // the stack either way and the one pop below balances it.
        const int status = lua_pcall(L, 0, 1, 0);
        // lua_tostring turns the integer 14 into the text "14" and returns null for values such as
        // nil, which must not reach std::string. The text is copied because Lua's pointer is only
        // good while the value stays on the stack.
        std::string got = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
        // An error starts with a position like `[string "return Key.left"]:1: `, and the first
        // colon followed by a space ends it. A row whose code holds that pair of characters would
        // be cut too early.
        if (status != LUA_OK) got = got.substr(got.find(": ") + 2);  // after the chunk's position
        EXPECT_EQ(got, r.result) << r.code;
        lua_pop(L, 1);
    }
    lua_close(L);
}

// Places, sizes and depths that the module would clamp, wrap or ignore.
const Case kRangeErrors[] = {
    {"WidthZero", "win:SpriteSurface{width = 0}\n", R"(scene\.lua:4: window:SpriteSurface: width must be 1 to 32576, got 0)"},
    {"WidthNegative", "win:SpriteSurface{width = -10}\n", R"(width must be 1 to 32576, got -10)"},
    {"WidthWraps", "win:SpriteSurface{width = 100000}\n", R"(width must be 1 to 32576, got 100000)"},
    {"WidthOneTooMany", "win:SpriteSurface{width = 32577, height = 1}\n", R"(width must be 1 to 32576, got 32577)"},
    {"HeightZero", "win:SpriteSurface{height = 0}\n", R"(height must be 1 to 32576, got 0)"},
    {"LeftBelow16Bits", "win:SpriteSurface{left = -32769}\n", R"(left must be -32768 to 32767, got -32769)"},
    {"TopAbove16Bits", "win:SpriteSurface{top = 32768}\n", R"(top must be -32768 to 32767, got 32768)"},
    {"RightEdgeWraps", "win:SpriteSurface{left = 192, width = 32576, height = 1}\n",
     R"(left \+ width must be at most 32767 \(the host's rectangles are 16-bit\), got 32768)"},
    {"BottomEdgeWraps", "win:SpriteSurface{top = 32700, height = 68}\n", R"(top \+ height must be at most 32767)"},
    {"TooLargeABuffer", "win:SpriteSurface{width = 16500, height = 16500}\n",
     R"(window:SpriteSurface: a 16500 x 16500 surface at Depth 32 is too large: its background buffer would take 1056 MiB, and a bitmap may take at most 1024 MiB)"},
    {"DepthInTheTable", "win:SpriteSurface{Depth = 7}\n", R"(scene\.lua:4: SpriteSurface\.Depth must be 0, 8, 16 or 32, got 7)"},
    {"DepthAssigned", "s.Depth = 24\n", R"(SpriteSurface\.Depth must be 0, 8, 16 or 32, got 24)"},
    {"DepthNegative", "s.Depth = -1\n", R"(SpriteSurface\.Depth must be 0, 8, 16 or 32, got -1)"},
    {"DepthMakesTheBufferTooLarge", "local big = win:SpriteSurface{width = 16500, height = 16500, Depth = 8}\nbig.Depth = 32\n",
     R"(scene\.lua:5: SpriteSurface\.Depth: a 16500 x 16500 surface at Depth 32 is too large)"},
    {"SurfaceWidthZero", "s.SurfaceWidth = 0\n", R"(SpriteSurface\.SurfaceWidth must be 1 to 32576, got 0)"},
    {"SurfaceHeightWraps", "s.SurfaceHeight = 100000\n", R"(SpriteSurface\.SurfaceHeight must be 1 to 32576, got 100000)"},
    {"SurfaceLeftWraps", "s.SurfaceLeft = 40000\n", R"(SpriteSurface\.SurfaceLeft must be -32768 to 32767, got 40000)"},
    {"SurfaceLeftPushesTheRightEdgeOut", "s.SurfaceLeft = 32704\n",
     R"(SpriteSurface\.SurfaceLeft \+ SurfaceWidth must be at most 32767 \(the host's rectangles are 16-bit\), got 32768)"},
};
INSTANTIATE_TEST_SUITE_P(Ranges, ScriptRefuses, ::testing::ValuesIn(kRangeErrors),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The edges themselves are taken, and the module draws such surfaces.
TEST(ScriptRanges, TheLimitsThemselvesAreTaken) {
    Workspace w;
    // These sit just inside the limits refused above: 191 + 32576 is exactly 32767, and 16000 x
    // 16000 at four bytes a pixel is about 977 MiB. The 16500 square, refused at Depth 32, is
    // taken at 16, which shows that the depth in the constructor's table counts when the size is
    // checked.
    const Outcome o = runScene(w, R"(
local wide = win:SpriteSurface{left = 191, top = -32768, width = 32576, height = 1}
wide:Update()
assert(wide.SurfaceLeft == 191 and wide.SurfaceTop == -32768 and wide.SurfaceWidth == 32576)
local tall = win:SpriteSurface{left = -32768, top = 191, width = 1, height = 32576}
tall:Update()
assert(tall.SurfaceHeight == 32576)
for _, d in ipairs({0, 8, 16, 32}) do s.Depth = d; assert(s.Depth == d) end
s.SurfaceWidth, s.SurfaceHeight, s.SurfaceLeft = 1, 1, -32768
assert(s.SurfaceWidth == 1 and s.SurfaceLeft == -32768)
local big = win:SpriteSurface{width = 16000, height = 16000}  -- its buffer fits 1 GiB at Depth 32
assert(big.Depth == 32)
local deep = win:SpriteSurface{width = 16500, height = 16500, Depth = 16}
deep.Depth = 8
print("taken")
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("taken"), std::string::npos);
}

}  // namespace
