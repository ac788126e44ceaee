// Tests of --record under a private Xvfb server, with real X input from xdotool.
//
// A session played live with keys and the mouse is written as a replay and frame CRCs;
// played back headless, the scene reads the same input and clock at every frame (its
// printed log is the live one, line for line) and makes the same frames (--check passes
// on the live CRCs). An animation-only scene makes the same frames live and headless
// without any replay, since animations run on the frame clock.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/runner/harness.h"
#include "tests/runner/live.h"

namespace {

using namespace runner_test;

#if defined(SS_HAVE_X11)

constexpr const char* kXdotool = "/usr/bin/xdotool";

// Prints what the scene reads at every frame; the sprite follows the keys and the mouse.
const char* kPlayed = R"(
io.stdout:setvbuf("line")
local win = Window{width = 160, height = 120, title = "played"}
local s = win:SpriteSurface{width = 160, height = 120, FrameSpeed = 2}
s.Backdrop = Picture.new(8, 8, 0x203040)
local dot = s:NewSprite(Picture.new(6, 6, 0xFF8000), math.random(0, 100), 50)
function s.NextFrame()
  if s:KeyTest(Key.Right) then dot.X = dot.X + 3 end
  if host.pressed(Key.Space) then dot.Y = dot.Y - 10 end
  if host.mouse.left then dot.X, dot.Y = host.mouse.x, host.mouse.y end
  dot.Y = dot.Y + host.dt * 20
  print(string.format("frame %d t=%.3f right=%s space=%d mouse=%d,%d,%s at=%d,%d", host.frame, host.time,
    tostring(s:KeyTest(Key.Right)), select(2, host.pressed(Key.Space)), host.mouse.x, host.mouse.y,
    tostring(host.mouse.left), dot.X, dot.Y))
end
s:Run()
print("after run " .. host.frame)
)";

// The lines of a log that start with "frame " or "after ".
std::vector<std::string> frameLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("frame ", 0) == 0 || line.rfind("after ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

int xdotool(const std::string& display, const std::string& args) {
    return std::system(("DISPLAY=" + display + " " + kXdotool + " " + args + " >/dev/null 2>&1").c_str());
}

TEST(RecordLive, ASessionPlayedWithKeysAndMouseReplaysHeadlessLineForLineAndFrameForFrame) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    if (access(kXdotool, X_OK) != 0) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    Workspace ws;
    const std::string scene = ws.write("played.lua", kPlayed), log = ws.path("live.out");
    const std::string replay = ws.path("played.replay"), crcs = ws.path("played.crc");
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    const std::string display = x.server.display();
    {
        LiveRun live(display, {scene, "--window", "--scale", "2", "--record", replay, "--seed", "5"}, log);
        const Window w = findWindow(x.display, 320, 240, std::chrono::seconds(20));
        ASSERT_NE(w, 0u) << "no SDL window appeared";
        ASSERT_TRUE(waitForText(log, "frame 3 ", std::chrono::seconds(10)));
        const std::string id = std::to_string(w);
        // Real input through the X server's test extension, to the focused window.
        ASSERT_EQ(xdotool(display, "windowfocus --sync " + id), 0);
        xdotool(display, "keydown Right sleep 0.4 keyup Right key space sleep 0.2");
        xdotool(display, "mousemove --window " + id + " 100 60 mousedown 1 sleep 0.2 mouseup 1 sleep 0.2");
        xdotool(display, "key space sleep 0.2");
        closeWindow(x.display, w);
        ASSERT_EQ(live.wait(std::chrono::seconds(20)), 0) << slurp(log + ".err");
    }
    const std::string recorded = slurp(replay);
    ASSERT_EQ(recorded.rfind("spritehost replay 1\nscene played.lua\nseed 5\n", 0), 0u) << recorded.substr(0, 200);
    for (const char* event : {" key Right down\n", " key Right up\n", " key Space down\n", " mouse 50 30\n",
                              " button left down 50 30\n", " button left up 50 30\n"}) {
        EXPECT_NE(recorded.find(event), std::string::npos) << event << " in\n" << recorded;
    }
    const std::vector<std::string> liveLines = frameLines(slurp(log));
    ASSERT_GT(liveLines.size(), 20u);
    EXPECT_NE(slurp(log).find("right=true"), std::string::npos) << "the scene saw the key live";
    EXPECT_NE(slurp(log).find("at=50,30"), std::string::npos) << "and the mouse";

    const Outcome played = ws.run({scene, "--replay", replay, "--quiet"});
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(frameLines(played.out), liveLines);
    const Outcome check = ws.run({"--check", scene, "--replay", replay, "--expect", crcs, "--diff", ws.path("diff")});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("check passed: all " + std::to_string(liveLines.size() - 1) + " frames listed"),
              std::string::npos)
        << check.out;
}

TEST(RecordLive, AnAnimationMakesTheSameFramesLiveAndHeadless) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    const std::string scene = ws.write("anim.lua", R"(
local win = Window{width = 64, height = 64, title = "anim"}
local s = win:SpriteSurface{width = 64, height = 64, FrameSpeed = 1}
local sheet = Picture.new(48, 16)
for i = 0, 2 do sheet:fillOval(i * 16, 0, 16, 16, 0x550000 * (i + 1)) end
local frames = Picture.sheet(sheet, 16, 16)
s:NewSprite(frames[1], 4, 4):play(frames, 7, {pingpong = true})
s:NewSprite(frames[1]:scaled(2), 24, 24):play({frames[1]:scaled(2), frames[2]:rotated(90):scaled(2)}, 13)
s:Run()
)");
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    {
        LiveRun live(x.server.display(), {scene, "--window", "--frames", "90", "--record", ws.path("anim.replay")},
                     ws.path("live.out"));
        ASSERT_EQ(live.wait(std::chrono::seconds(30)), 0) << slurp(ws.path("live.out.err"));
    }
    const Outcome o = ws.run({scene, "--frames", "90", "--write-crcs", ws.path("headless.crc"), "--quiet"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string live = slurp(ws.path("anim.crc")), headless = slurp(ws.path("headless.crc"));
    EXPECT_GT(live.size(), 90u * 20);
    EXPECT_EQ(live, headless);
}

#endif  // SS_HAVE_X11

}  // namespace
