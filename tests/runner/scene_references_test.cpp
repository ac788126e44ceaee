// Tests that every host reference a scene takes comes back by its end.
//
// Every host reference a scene takes comes back by its end. What runs after the script has
// returned (the finalizers left, which closing the Lua state runs) calls no module routine
// and gets no new object, so no frame reaches an output that is finished and nothing it
// makes is left behind; and an object the script drops lets go of what it holds.
#include <gtest/gtest.h>

#include "host/host.h"
#include "host/platform_faults.h"
#include "runner/scene/scene.h"
#include "tests/runner/harness.h"

namespace {

using runner_test::Workspace;

// One frame in the run; the finalizer opens a surface of its own, plays a sound and drives
// frames, and makes a picture, a sound and a window capture.
constexpr const char* kScene = R"(
local win = Window{width = 32, height = 32}
local s = win:SpriteSurface{width = 32, height = 32}
local beep = Sound.fromSamples({0.5, -0.5, 0.25}, 8000)
s:Update()
setmetatable({}, {__gc = function()
  pcall(function() Picture.new(8, 8) end)
  pcall(function() Sound.fromSamples({0.1}, 8000) end)
  pcall(function() win:capture() end)
  local w = Window{width = 16, height = 16}
  local u = w:SpriteSurface{width = 16, height = 16}
  beep:play()
  for i = 1, 5 do u:Update() end
  print("frames driven by a finalizer")
end})
)";

TEST(SceneReferences, FinalizersDriveNoFrameIntoFinishedOutputs) {
    Workspace w;
    const std::string scene = w.write("end.lua", kScene);
    const runner_test::Outcome o = w.run({scene, "--out", w.path("end.gif"), "--out", w.path("end.mp4")}, "", 60);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find("frames driven by a finalizer"), std::string::npos) << o.out;
    runner_test::Gif gif;
    ASSERT_TRUE(runner_test::decodeGif(w.path("end.gif"), gif));
    EXPECT_EQ(gif.frames.size(), 1u);
}

TEST(SceneReferences, FinalizersLeaveNoReferenceBehind) {
    Workspace w;
    host::Host h;
    ASSERT_TRUE(h.loaded()) << h.loadError();
    {
        runner::SceneOptions options;
        options.script = w.write("end.lua", kScene);
        runner::Scene s(h, options);
        const runner::SceneResult r = s.run();
        ASSERT_EQ(r.exitCode, 0) << r.error;
    }
    EXPECT_EQ(h.liveObjects(), h.moduleMadePictures().size()) << "host objects the scene did not give back";
    EXPECT_EQ(h.doubleUnlocks(), 0);
    EXPECT_EQ(h.staleReferences(), 0);
}

// A sprite taken off its surface and given a picture holds that picture; dropped by the
// script, it gives it back (the host runs no routine of the module when it disposes of it).
// A closed sprite refuses writes until it is attached again, so the picture is given on
// the way: attached, closed, given a picture while on a surface again, then closed.
TEST(SceneReferences, DroppedSpritesGiveBackTheirPictures) {
    Workspace w;
    host::Host h;
    ASSERT_TRUE(h.loaded()) << h.loadError();
    {
        runner::SceneOptions options;
        options.script = w.write("drop.lua", R"(
local win = Window{width = 32, height = 32}
local s = win:SpriteSurface{width = 32, height = 32}
for i = 1, 50 do
  local a = s:NewSprite(Picture.new(4, 4, 0xFF0000), 0, 0)
  a:Close()
  assert(not pcall(function() a.Image = Picture.new(64, 64, 0x00FF00) end))
  s:Attach(a)
  a.Image = Picture.new(64, 64, 0x00FF00)
end
)");
        runner::Scene s(h, options);
        const runner::SceneResult r = s.run();
        ASSERT_EQ(r.exitCode, 0) << r.error;
    }
    EXPECT_EQ(h.liveObjects(), h.moduleMadePictures().size()) << "pictures the dropped sprites held";
    EXPECT_EQ(h.moduleLockBalance(), 0);
}

// Drawing on a tile's graphics object goes through a scratch bitmap in a device context of
// its own, made and given back for every call: after the scene and its host, as many of
// either are alive as before.
TEST(SceneReferences, DrawingOnATileGivesBackItsDeviceContexts) {
    Workspace w;
    const std::string seen = w.path("seen.txt");
    const int dcs = host::platform::liveDCs(), bitmaps = host::platform::liveBitmaps();
    {
        host::Host h;
        ASSERT_TRUE(h.loaded()) << h.loadError();
        runner::SceneOptions options;
        options.script = w.write("tiles.lua", R"(
local win = Window{width = 128, height = 64}
local s = win:SpriteSurface{width = 128, height = 64}
function s.PaintTile(surf, g, col, row)
  g:fillRect(0, 0, 64, 64, 0x336699)
  g:line(0, 0, 63, 0, 0xFFFFFF)
  g:fillOval(8, 8, 16, 16, 0x00FF00)
  g:pixel(40, 40, 0xFF0000)
end
s:Update()
local f = io.open(host.args[1], "w")
f:write(string.format("%06X %06X %06X", win:pixel(70, 30), win:pixel(70, 0), win:pixel(104, 40)))
f:close()
)");
        options.args = {seen};
        runner::Scene s(h, options);
        const runner::SceneResult r = s.run();
        ASSERT_EQ(r.exitCode, 0) << r.error;
    }
    EXPECT_EQ(runner_test::slurp(seen), "336699 FFFFFF FF0000") << "the tiles as drawn";
    EXPECT_EQ(host::platform::liveDCs(), dcs) << "device contexts left";
    EXPECT_EQ(host::platform::liveBitmaps(), bitmaps) << "bitmaps left";
}

}  // namespace
