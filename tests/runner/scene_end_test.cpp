// What runs after a scene's script has returned: the finalizers left, which closing the
// Lua state runs. They call no module routine and get no new object, so no frame reaches
// an output that is finished and nothing they make is left behind.
#include <gtest/gtest.h>

#include "host/host.h"
#include "runner/scene.h"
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

TEST(SceneEnd, FinalizersDriveNoFrameIntoFinishedOutputs) {
    Workspace w;
    const std::string scene = w.write("end.lua", kScene);
    const runner_test::Outcome o = w.run({scene, "--out", w.path("end.gif"), "--out", w.path("end.mp4")}, "", 60);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find("frames driven by a finalizer"), std::string::npos) << o.out;
    runner_test::Gif gif;
    ASSERT_TRUE(runner_test::decodeGif(w.path("end.gif"), gif));
    EXPECT_EQ(gif.frames.size(), 1u);
}

TEST(SceneEnd, FinalizersLeaveNoReferenceBehind) {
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

}  // namespace
