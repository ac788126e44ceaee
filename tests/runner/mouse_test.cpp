// Tests of the mouse's buttons as edges: host.pressed("mouse1") and host.mouse.presses.
//
// Every press and release of a mouse button reaches the script at the next frame with the
// place it happened: clicks of no length, several in one frame, a press followed by a move
// in the same frame (the start of a drag). Live under Xvfb with real SDL events, and
// headless through host.press.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/runner/harness.h"
#include "tests/runner/live.h"

namespace {

using runner_test::Outcome;
using runner_test::Workspace;

// Logs each frame's mouse edges: "frame N presses 1@x,y 2@x,y releases ... count C".
const char* kEdgeLog = R"(
io.stdout:setvbuf("line")
local function list(edges)
  local t = {}
  for _, e in ipairs(edges) do t[#t + 1] = e.button .. "@" .. e.x .. "," .. e.y end
  return table.concat(t, " ")
end
local total = 0
function logEdges()
  local pressed, n = host.pressed("mouse1")
  total = total + n
  if #host.mouse.presses + #host.mouse.releases > 0 then
    print(string.format("frame %d presses %s releases %s pressed %s total %d", host.frame, list(host.mouse.presses),
      list(host.mouse.releases), tostring(pressed), total))
  end
end
)";

TEST(SceneMouse, HeadlessClicksAreEdgesWithTheirPlaces) {
    Workspace w;
    const std::string scene = w.write("clicks.lua", std::string(kEdgeLog) + R"(
local win = Window{width = 64, height = 64}
local s = win:SpriteSurface{width = 64, height = 64}
function s.NextFrame()
  logEdges()
  if host.frame == 2 then
    host.press("mouse1", 5, 7)
    host.mouse.x, host.mouse.y = 30, 31
    host.press("mouse1")          -- at host.mouse's place
    host.press("mouse2", 1.4, 2.6)
  end
  if host.frame == 4 then print("frame 4 presses " .. #host.mouse.presses, host.pressed("mouse1")) end
end
s:Run()
)");
    const Outcome o = w.run({scene, "--frames", "5"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("frame 3 presses 1@5,7 1@30,31 2@1,3 releases 1@5,7 1@30,31 2@1,3 pressed true total 2\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("frame 4 presses 0\tfalse\t0\n"), std::string::npos) << "seen at one frame only: " << o.out;

    const struct {
        const char* script;
        const char* expected;
    } bad[] = {
        {"host.press('mouse4')", R"(host\.press takes a key code .* a mouse button \("mouse1"\), got "mouse4")"},
        {"host.press('mouse1', 3)", R"(usage: host\.press\(key, "pad1\.a" or "mouse1" \[, x, y\]\) \(x, y for a mouse button only, both\))"},
        {"host.press(Key.Space, 1, 2)", R"(x, y for a mouse button only)"},
        {"host.press('mouse1', 'a', 2)", R"(host\.press x expects an integer, got string)"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.script);
        const Outcome e = w.run({w.write("bad.lua", std::string(c.script) + "\n")});
        EXPECT_EQ(e.status, 1);
        EXPECT_TRUE(std::regex_search(e.err, std::regex(c.expected))) << e.err;
    }
}

#if defined(SS_HAVE_X11)

using namespace runner_test;

// Clicks of no length (a press and its release sent at once), ten of them between frames
// 100 ms apart, and a press, a move and a release within one frame: every edge is seen at
// the place it happened, in the frame's own pixels (the window is magnified twice).
TEST(SceneMouse, LiveClicksOfNoLengthAndADragAreAllSeenWhereTheyHappened) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    const std::string scene = ws.write("live.lua", std::string(kEdgeLog) + R"(
local win = Window{width = 160, height = 120}
local s = win:SpriteSurface{width = 160, height = 120, FrameSpeed = 6, ClickToStop = false}
function s.NextFrame()
  logEdges()
  if host.frame == 3 then print("ready") end
end
s:Run()
print("after run, " .. total .. " presses")
)");
    const std::string log = ws.path("live.out");
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    Display* d = x.display;
    LiveRun live(x.server.display(), {scene, "--window", "--scale", "2"}, log);
    const Window w = findWindow(d, 320, 240, std::chrono::seconds(20));
    ASSERT_NE(w, 0u) << "no SDL window appeared";
    ASSERT_TRUE(waitForText(log, "ready\n", std::chrono::seconds(10)));
    // SDL takes a button's place from the pointer's last motion, as a real mouse makes it.
    for (int i = 0; i < 10; ++i) {
        XWarpPointer(d, None, w, 0, 0, 0, 0, 20 * i + 1, 2 * i + 1);
        sendButton(d, w, Button1, true, 20 * i + 1, 2 * i + 1);
        sendButton(d, w, Button1, false, 20 * i + 1, 2 * i + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ASSERT_TRUE(waitForText(log, "total 10\n", std::chrono::seconds(5))) << slurp(log);
    for (int i = 0; i < 10; ++i) {
        const std::string at = "1@" + std::to_string(10 * i) + "," + std::to_string(i);
        EXPECT_NE(slurp(log).find("presses " + at), std::string::npos) << at << "\n" << slurp(log);
    }
    // A drag: down at (20, 20), moved, up at (100, 60), all within one frame.
    XWarpPointer(d, None, w, 0, 0, 0, 0, 40, 40);
    sendButton(d, w, Button1, true, 40, 40);
    XWarpPointer(d, None, w, 0, 0, 0, 0, 200, 120);
    sendButton(d, w, Button1, false, 200, 120);
    ASSERT_TRUE(waitForText(log, "total 11\n", std::chrono::seconds(5))) << slurp(log);
    EXPECT_NE(slurp(log).find("presses 1@20,20 releases"), std::string::npos) << "where the drag began: " << slurp(log);
    EXPECT_NE(slurp(log).find("1@100,60 pressed"), std::string::npos) << "where it ended: " << slurp(log);
    closeWindow(d, w);
    EXPECT_EQ(live.wait(std::chrono::seconds(10)), 0);
    EXPECT_NE(slurp(log).find("after run, 11 presses\n"), std::string::npos) << slurp(log);
}

#endif  // SS_HAVE_X11

}  // namespace
