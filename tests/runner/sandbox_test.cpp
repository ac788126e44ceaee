// What no scene can do: load precompiled chunks or native libraries, or rewrite what the
// binding's C functions rest on through the debug library. Each attempt is a Lua error
// naming what was refused, and the scene ends with exit status 1, never a crash.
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
        "      debug.getinfo(1, 'l').currentline > 0, #debug.traceback() > 0)\n");
    const Outcome o = w.run({scene, "--quiet", "--", w.path("")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("7\t5\t6\t8\t8\t10\ttrue\ttrue"), std::string::npos) << o.out << o.err;
}

}  // namespace
