// Tests of a window closed while Run loops: Run returns and the script goes on.
//
// A window closed while Run loops: Run returns and the script goes on after it, wherever
// in the loop's pass the close is seen.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/host.h"
#include "runner/present/presenter.h"
#include "runner/scene/scene.h"
#include "tests/runner/harness.h"

namespace {

using runner_test::Workspace;
using runner_test::slurp;

// A live window stand-in whose user closes it at the nth poll after its first frame, that
// is while Run loops.
class ClosesAtPoll : public runner::Presenter {
public:
    explicit ClosesAtPoll(int nth) : nth_(nth) {}
    bool frame(const uint32_t*, int, int, uint32_t, std::string&) override {
        shown_ = true;
        return true;
    }
    bool poll() override { return shown_ && ++polls_ == nth_; }

private:
    int nth_, polls_ = 0;
    bool shown_ = false;
};

TEST(WindowClose, RunReturnsAndTheScriptGoesOnAtAnyPollOfTheLoop) {
    Workspace w;
    const std::string after = w.path("after.txt");
    const std::string scene = w.write("close.lua", R"(
local win = Window{width = 64, height = 64}
local s = win:SpriteSurface{left = 0, top = 0, width = 64, height = 64}
local frames = 0
function s.NextFrame(self) frames = frames + 1 end
s:Run()
local f = io.open(host.args[1], "w")
f:write("after Run, " .. frames .. " frames")
f:close()
)");
    host::Host h;
    ASSERT_TRUE(h.loaded()) << h.loadError();
    // Frames start every 16 polls of the manual clock: the close lands on every place of a
    // pass, the poll that starts a frame included.
    for (int nth = 1; nth <= 40; ++nth) {
        std::filesystem::remove(after);
        runner::SceneOptions options;
        options.script = scene;
        options.args = {after};
        runner::Scene s(h, options);
        s.addPresenter(std::make_unique<ClosesAtPoll>(nth));
        const runner::SceneResult result = s.run();
        EXPECT_EQ(result.exitCode, 0) << "closed at poll " << nth << ": " << result.error;
        EXPECT_EQ(slurp(after).rfind("after Run, ", 0), 0u) << "closed at poll " << nth << ": the lines after Run";
    }
}

// After the close, a frame the script asks for ends it; a script that catches that end
// goes on, but no module routine runs for it again: a surface it tries to place is never
// made (the module, opening one, asks for its Collision handler).
TEST(WindowClose, AFrameAskedForAfterItEndsTheScriptForGood) {
    Workspace w;
    const std::string after = w.path("after.txt");
    const std::string before = R"(
local win = Window{width = 64, height = 64}
local s = win:SpriteSurface{left = 0, top = 0, width = 64, height = 64}
s:Run()
local asked = pcall(function() s:Update() end)
)";
    const std::string late = R"(
local placed = pcall(function() return win:SpriteSurface{left = 0, top = 0, width = 8, height = 8} end)
local f = io.open(host.args[1], "w")
f:write("frame asked: ", tostring(asked), ", surface placed: ", tostring(placed))
f:close()
)";
    int lookups[2] = {0, 0};
    for (int withLate = 0; withLate < 2; ++withLate) {
        host::Host h;
        ASSERT_TRUE(h.loaded()) << h.loadError();
        runner::SceneOptions options;
        options.script = w.write("asked.lua", before + (withLate ? late : ""));
        options.args = {after};
        runner::Scene s(h, options);
        s.addPresenter(std::make_unique<ClosesAtPoll>(5));
        const runner::SceneResult result = s.run();
        EXPECT_EQ(result.exitCode, 0) << result.error;
        EXPECT_TRUE(result.windowClosed);
        lookups[withLate] = h.eventLookups("Collision");
    }
    EXPECT_EQ(slurp(after), "frame asked: false, surface placed: false");
    EXPECT_EQ(lookups[1], lookups[0]) << "a surface was opened after the end";
}

// The same from inside a handler that still runs after the close (a tile the script has
// repainted): the frame it asks for ends the script there, not after its handler.
TEST(WindowClose, AFrameAskedForInAHandlerEndsTheScriptThere) {
    Workspace w;
    const std::string after = w.path("after.txt");
    const std::string scene = w.write("handler.lua", R"(
local win = Window{width = 64, height = 64}
local s = win:SpriteSurface{left = 0, top = 0, width = 64, height = 64}
local painted, wentOn = 0, false
s:Run()
function s.PaintTile(surf, g, col, row)
  painted = painted + 1
  surf:Update()
  wentOn = true
end
pcall(function() s:PaintTile(0, 0) end)
local f = io.open(host.args[1], "w")
f:write("tiles painted: ", painted, ", handler went on: ", tostring(wentOn))
f:close()
)");
    host::Host h;
    ASSERT_TRUE(h.loaded()) << h.loadError();
    runner::SceneOptions options;
    options.script = scene;
    options.args = {after};
    runner::Scene s(h, options);
    s.addPresenter(std::make_unique<ClosesAtPoll>(5));
    const runner::SceneResult result = s.run();
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(slurp(after), "tiles painted: 1, handler went on: false");
}

}  // namespace
