// Tests of what no scene can do: the parts of the standard libraries a scene is refused.
//
// What no scene can do: load precompiled chunks or native libraries, or rewrite what the
// binding's C functions rest on through the debug library. Each attempt is a Lua error
// naming what was refused, and the scene ends with exit status 1, never a crash. What it
// can reach of the binding it cannot break.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/runner/harness.h"

namespace {

using runner_test::Outcome;
using runner_test::Workspace;

const char* kSetup =
    "local win = Window{width = 64, height = 64}\n"
    "local s = win:SpriteSurface{left = 0, top = 0, width = 64, height = 64}\n"
    "local sprite = s:NewSprite(Picture.new(4, 4, 0xFF0000), 0, 0)\n";

struct Refused {
    const char* name;
    const char* body;  // after kSetup
    const char* message;
};

const Refused kRefused[] = {
    {"UserdataGivenAnotherTypesMetatable", "debug.setmetatable(win, getmetatable(sprite))\nwin.X = 5\n",
     R"(attempt to call a nil value \(field 'setmetatable'\))"},
    {"CClosureUpvalueReplaced", "debug.setupvalue(getmetatable(sprite).__index, 1, 42)\nprint(sprite.X)\n",
     R"(attempt to call a nil value \(field 'setupvalue'\))"},
    {"RegistryReached", "debug.getregistry()\n", R"(attempt to call a nil value \(field 'getregistry'\))"},
    {"NativeLibraryLoaded", "local abort = package.loadlib('libc.so.6', 'abort')\nabort()\n",
     R"(attempt to call a nil value \(field 'loadlib'\))"},
    {"PrecompiledChunkLoaded", "local f = assert(load(string.dump(function() return 7 end)))\nprint(f())\n",
     R"(attempt to load a binary chunk)"},
    {"PrecompiledChunkAsModule",
     "local out = io.open(host.args[1] .. '/compiled.lua', 'wb')\n"
     "out:write(string.dump(function() return 7 end))\nout:close()\n"
     "package.path = host.args[1] .. '/?.lua'\nprint(require('compiled'))\n",
     R"(error loading module 'compiled'[\s\S]*attempt to load a binary chunk)"},
    {"PrecompiledFileLoaded",
     "local out = io.open(host.args[1] .. '/compiled.bin', 'wb')\n"
     "out:write(string.dump(function() return 7 end))\nout:close()\n"
     "print(assert(loadfile(host.args[1] .. '/compiled.bin'))())\n",
     R"(attempt to load a binary chunk)"},
};

class SceneSandbox : public ::testing::TestWithParam<Refused> {};

TEST_P(SceneSandbox, RefusesWithALuaError) {
    const Refused& c = GetParam();
    Workspace w;
    const std::string scene = w.write("scene.lua", std::string(kSetup) + c.body);
    const Outcome o = w.run({scene, "--quiet", "--", w.path("")});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(std::regex_search(o.err, std::regex(c.message))) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Table, SceneSandbox, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& i) { return std::string(i.param.name); });

// What a scene can still reach of the binding, and misuse: the metamethods of its types
// (called on other values, given to tables), the upvalues and stack slots of its C
// functions, the host table and the options tables (with metatables of the script's).
// None of it crashes or breaks the binding's state; each scene prints what it found.
struct Reached {
    const char* name;
    const char* body;  // after kSetup
    const char* printed;
};

const Reached kReached[] = {
    {"PictureMetatableOnATable",
     "print(pcall(function() return setmetatable({}, getmetatable(Picture.new(2, 2))).width end))\n",
     R"(false\t.*Picture members are read from a Picture, not from table)"},
    {"SoundMetamethodsOnATable",
     "local mt = getmetatable(Sound.fromSamples({0.1}, 8000))\n"
     "local ok, e = pcall(mt.__index, {}, 'duration')\nprint(ok, e, mt.__gc({}) == nil, mt.__tostring({}))\n",
     R"(false\tSound members are read from a Sound or a Music, not from table\ttrue\tSound: gone)"},
    {"SoundCollectedTwiceByHand",
     "local n = Sound.fromSamples({0.1}, 8000)\n"
     "getmetatable(n).__gc(n)\ngetmetatable(n).__gc(n)\n"
     "print(pcall(function() return n.duration end))\nprint(pcall(n.play, n))\n",
     R"(false\t.*Sound.duration: the sound is gone\nfalse\t.*the sound is gone)"},
    {"PictureCollectorGivenOtherValues",
     "local n = Sound.fromSamples({0.1}, 8000)\nlocal gc = getmetatable(Picture.new(2, 2)).__gc\n"
     "for k, v in pairs(getmetatable(sprite)) do getmetatable(win)[k] = getmetatable(win)[k] or v end\n"
     "gc(n)\ngc(win)\ngc({})\nprint('duration ' .. n.duration, 'width ' .. win.width)\n",
     R"(duration 0.000125\twidth 64)"},
    {"UpvaluesOfCFunctions",
     "print(debug.getupvalue(getmetatable(sprite).__index, 2), debug.getupvalue(string.gmatch('a', 'a'), 1))\n"
     "local function f() return win end\nprint(debug.getupvalue(f, 1))\n",
     R"(^nil\nwin\tss:Window: )"},
    {"StackOfCFunctions",
     "function s.NextFrame(surf) print('level 2:', debug.getlocal(2, 1), 'level 1:', debug.getlocal(1, 1)) end\n"
     "s:Update()\n",
     R"(level 2:\tnil\tlevel 1:\tsurf\tSpriteSurface: )"},
    {"HostTableWithAMetatable",
     "host.frame = nil\nsetmetatable(host, {__newindex = function() error('consulted') end})\n"
     "function s.NextFrame(surf) if host.frame == 3 then surf:Stop() end end\n"
     "s:Run()\ns:Update()\nprint('frames ' .. host.frame)\n",
     R"(frames 4)"},
    {"HostGlobalReplaced",
     "local h = host\nhost = nil\nsetmetatable(_G, {__index = function(_, k) error('no global ' .. k) end})\n"
     "function s.NextFrame(surf) if h.frame == 2 then surf:Stop() end end\n"
     "s:Run()\nprint('frames ' .. h.frame)\n",
     R"(frames 2)"},
    {"OptionsTablesWithMetatables",
     "local mt = {__index = function(_, k) error('consulted for ' .. k) end}\n"
     "local w2 = Window(setmetatable({width = 8}, mt))\n"
     "local s2 = w2:SpriteSurface(setmetatable({width = 8, height = 8}, mt))\n"
     "print('height ' .. w2.height, 'surface ' .. s2.SurfaceWidth .. ' x ' .. s2.SurfaceHeight, 'depth ' .. s2.Depth)\n",
     R"(height 480\tsurface 8 x 8\tdepth 32)"},
};

class SceneReach : public ::testing::TestWithParam<Reached> {};

TEST_P(SceneReach, LeavesTheBindingWhole) {
    const Reached& c = GetParam();
    Workspace w;
    const std::string scene = w.write("scene.lua", std::string(kSetup) + c.body);
    const Outcome o = w.run({scene, "--quiet", "--frames", "10"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(std::regex_search(o.out, std::regex(c.printed))) << o.out << o.err;
}

INSTANTIATE_TEST_SUITE_P(Table, SceneReach, ::testing::ValuesIn(kReached),
                         [](const ::testing::TestParamInfo<Reached>& i) { return std::string(i.param.name); });

// What stays: text chunks by every way in, modules from text files, and the debug
// functions that only look.
TEST(SceneSandbox, TextChunksModulesAndInspectionStillWork) {
    Workspace w;
    w.write("helper.lua", "return {seven = 7}\n");
    w.write("chunk.lua", "return 8\n");
    w.write("uses_env.lua", "return x * 2\n");
    const std::string scene = w.write("scene.lua", std::string(kSetup) +
        "package.path = host.args[1] .. '/?.lua'\n"
        "local env = {x = 5}\n"
        "print(require('helper').seven, load('return x', 'c', 't', env)(), load('return 6')(),\n"
        "      loadfile(host.args[1] .. '/chunk.lua')(), dofile(host.args[1] .. '/chunk.lua'),\n"
        "      loadfile(host.args[1] .. '/uses_env.lua', 't', env)(),\n"
        "      debug.getinfo(1, 'l').currentline > 0, #debug.traceback() > 0,\n"
        // Without an environment a chunk sees the scene's globals, whatever mode it names.
        "      load('return type(print)', 'c', 't')(), load('return type(print)', 'c', 'b')())\n");
    const Outcome o = w.run({scene, "--quiet", "--", w.path("")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("7\t5\t6\t8\t8\t10\ttrue\ttrue\tfunction\tfunction"), std::string::npos) << o.out << o.err;
}

}  // namespace
