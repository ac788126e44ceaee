// Tests of --record under a private Xvfb server, with real X input from xdotool.
//
// A session played live with keys and the mouse is written as a replay and frame CRCs;
// played back headless, the scene reads the same input and clock at every frame (its
// printed log is the live one, line for line) and makes the same frames (--check passes
// on the live CRCs); a pad's session, recorded through the live window's events, plays
// back to the same log. An animation-only scene makes the same frames live and headless
// without any replay, since animations run on the frame clock.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "host/host.h"
#include "runner/present/presenter.h"
#include "runner/replay/replay_presenters.h"
#include "runner/scene/scene.h"
#include "tests/runner/harness.h"
#include "tests/runner/live.h"
#include "tests/runner/virtual_pad.h"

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
  print(string.format("frame %d t=%.3f right=%s space=%d mouse=%d,%d,%s at=%.2f,%.2f", host.frame, host.time,
    tostring(s:KeyTest(Key.Right)), select(2, host.pressed(Key.Space)), host.mouse.x, host.mouse.y,
    tostring(host.mouse.left), dot.X, dot.Y))
end
s:Run()
print("after run " .. host.frame)
)";

// The lines of a log that start with "frame " or "after ".
std::vector<std::string> frameLines(const std::string& log) {
    // A prefix counts at position 0 and nowhere else, so a scene's other output is dropped while
    // the order is kept; two logs can then be compared as vectors.
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("frame ", 0) == 0 || line.rfind("after ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

// Runs through the shell with DISPLAY set for this one command, so the test process keeps its own.
// The arguments are spliced in unquoted, which lets a string chain several xdotool commands. Gives
// 0 when the program exits with 0.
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
        // The seed fixes where math.random puts the sprite, and the replay's header is checked for
        // it below. Scale 2 turns the 160 x 120 scene into the 320 x 240 window that findWindow
        // looks for.
        LiveRun live(display, {scene, "--window", "--scale", "2", "--record", replay, "--seed", "5"}, log);
        const Window w = findWindow(x.display, 320, 240, std::chrono::seconds(20));
        ASSERT_NE(w, 0u) << "no SDL window appeared";
        // No key is sent before the scene's loop is known to be running. Its line buffering lets
        // the log be read meanwhile, and the space after the 3 keeps frame 30 from matching.
        ASSERT_TRUE(waitForText(log, "frame 3 ", std::chrono::seconds(10)));
        const std::string id = std::to_string(w);
        // Real input through the X server's test extension, to the focused window.
        ASSERT_EQ(xdotool(display, "windowfocus --sync " + id), 0);
        // Held for 0.4 s, about 12 frames of 33 ms, so that some frames find the key down whatever
        // the timing.
        xdotool(display, "keydown Right sleep 0.4 keyup Right key space sleep 0.2");
        // Window pixel 100,60 at scale 2 is the scene's point 50,30, which the replay and the log
        // are searched for below. The sprite jumps to the mouse in frames that read the button as
        // held, hence the 0.2 s.
        xdotool(display, "mousemove --window " + id + " 100 60 mousedown 1 sleep 0.2 mouseup 1 sleep 0.2");
        xdotool(display, "key space sleep 0.2");
        // Closing the window ends s:Run(), after which the scene prints its last line. The process
        // must have exited before its log, replay and CRCs are read.
        closeWindow(x.display, w);
        ASSERT_EQ(live.wait(std::chrono::seconds(20)), 0) << slurp(log + ".err");
    }
    const std::string recorded = slurp(replay);
    ASSERT_EQ(recorded.rfind("spritehost replay 1\nscene played.lua\nseed 5\n", 0), 0u) << recorded.substr(0, 200);
    // The search starts at the space after the frame number, since the frame an event falls on
    // depends on timing.
    for (const char* event : {" key Right down\n", " key Right up\n", " key Space down\n", " mouse 50 30\n",
                              " button left down 50 30\n", " button left up 50 30\n"}) {
        EXPECT_NE(recorded.find(event), std::string::npos) << event << " in\n" << recorded;
    }
    const std::vector<std::string> liveLines = frameLines(slurp(log));
    ASSERT_GT(liveLines.size(), 20u);
    EXPECT_NE(slurp(log).find("right=true"), std::string::npos) << "the scene saw the key live";
    EXPECT_NE(slurp(log).find("at=50.00,"), std::string::npos) << "and the mouse";

    const Outcome played = ws.run({scene, "--replay", replay, "--quiet"});
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(frameLines(played.out), liveLines);
    // The recording was given no name for the CRCs: --record writes them beside the replay, with
    // .crc in place of .replay.
    const Outcome check = ws.run({"--check", scene, "--replay", replay, "--expect", crcs, "--diff", ws.path("diff")});
    EXPECT_EQ(check.status, 0) << check.err;
    // One is taken off for the "after run" line, which frameLines keeps too: 61 lines mean 60
    // frames.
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
        // Recorded for the sake of anim.crc, the CRC file that comes with the replay; the replay
        // itself is not played back.
        LiveRun live(x.server.display(), {scene, "--window", "--frames", "90", "--record", ws.path("anim.replay")},
                     ws.path("live.out"));
        ASSERT_EQ(live.wait(std::chrono::seconds(30)), 0) << slurp(ws.path("live.out.err"));
    }
    const Outcome o = ws.run({scene, "--frames", "90", "--write-crcs", ws.path("headless.crc"), "--quiet"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string live = slurp(ws.path("anim.crc")), headless = slurp(ws.path("headless.crc"));
    // At more than 20 characters a frame, this rules out two empty or cut lists that happen to be
    // equal.
    EXPECT_GT(live.size(), 90u * 20);
    EXPECT_EQ(live, headless);
}

// Logs what the scene reads of pad 1 at every frame, into the file host.args[1].
const char* kPadScene = R"(
local out = io.open(host.args[1], "w")
out:setvbuf("line")
local win = Window{width = 64, height = 48}
local s = win:SpriteSurface{width = 64, height = 48, FrameSpeed = 3}
local presses = 0
function s.NextFrame()
  local p = host.pad(1)
  presses = presses + select(2, host.pressed("pad1.x"))
  out:write(string.format("frame %d t=%.3f %s %s %.4f presses %d\n", host.frame, host.time, tostring(p.connected),
    tostring(p.b), p.righty, presses))
  if presses >= 3 and p.b then s:Stop() end
end
s:Run()
out:close()
)";

// Pad, window, recorder and scene share this process. A second thread plays the pad while this one
// runs the scene, and the scene's log tells that thread when a press was seen.
TEST(RecordLive, APadSessionIsRecordedFromTheWindowsEventsAndPlaysBackToTheSameLog) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const char* was = std::getenv("DISPLAY");
    // Copied before setenv, which may invalidate the pointer from getenv. Later the pointer serves
    // just to tell an unset variable from an empty one.
    const std::string before = was != nullptr ? was : "";
    setenv("DISPLAY", server.display().c_str(), 1);
    Workspace w;
    const std::string scene = w.write("pad.lua", kPadScene), replay = w.path("pad.replay");
    {
        // Fed from two sides: the window's callback passes it input events, and the scene passes
        // it frames as one of its presenters. These owners are local to the block, so they are
        // gone before the replay is read.
        auto recorder = std::make_shared<runner::replay::Recorder>(replay, w.path("pad.crc"), "pad.lua", 1);
        runner::LiveWindowOptions options;
        options.onInput = [recorder](const runner::replay::InputEvent& e) { recorder->input(e); };
        std::string error;
        std::shared_ptr<runner::Presenter> live = runner::makeLiveWindow(options, error);
        ASSERT_TRUE(live) << error;
        VirtualPad pad;
        ASSERT_NE(pad.joystick, nullptr) << SDL_GetError();
        std::atomic<bool> stop{false};
        // Looks into the scene's log every 5 ms for about 10 s at most (2000 turns), and gives up
        // early once the scene has ended.
        auto seen = [&](const std::string& text) {
            for (int i = 0; i < 2000 && !stop; ++i) {
                if (slurp(w.path("live.log")).find(text) != std::string::npos) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return false;
        };
        std::thread player([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Each press is held until the scene has logged its count, so a slow frame does not
            // miss it. The 120 ms pause spans two frames of about 50 ms (FrameSpeed 3) and keeps
            // the presses apart.
            for (int i = 0; i < 3 && !stop; ++i) {
                pad.button(SDL_CONTROLLER_BUTTON_X, true);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
                seen("presses " + std::to_string(i + 1) + "\n");
                pad.button(SDL_CONTROLLER_BUTTON_X, false);
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
            }
            // The axis moves before B goes down, because the scene stops at the first frame that
            // reads B held after three presses.
            pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, 20000);
            pad.button(SDL_CONTROLLER_BUTTON_B, true);
        });
        host::Host h;
        ASSERT_TRUE(h.loaded()) << h.loadError();
        runner::SceneOptions sceneOptions;
        sceneOptions.script = scene;
        sceneOptions.args = {w.path("live.log")};
        sceneOptions.headless = false;
        sceneOptions.frameLimit = 400;
        runner::Scene run(h, sceneOptions);
        run.addPresenter(live);
        run.addPresenter(recorder);
        const runner::SceneResult r = run.run();
        // Set before the join, so that a player still waiting for a count leaves its loops soon
        // instead of sitting out the time limit.
        stop = true;
        player.join();
        EXPECT_EQ(r.exitCode, 0) << r.error;
    }
    if (was != nullptr) setenv("DISPLAY", before.c_str(), 1);
    else unsetenv("DISPLAY");
    const std::string recorded = slurp(replay);
    // The axis entry stops before its value; comparing the two logs checks that, to four decimals.
    for (const char* event : {" pad 1 connected\n", " pad 1 x down\n", " pad 1 x up\n", " pad 1 b down\n", " axis 1 righty "}) {
        EXPECT_NE(recorded.find(event), std::string::npos) << event << " in\n" << recorded;
    }
    const Outcome o = w.run({scene, "--replay", replay, "--quiet", "--", w.path("replayed.log")});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string live = slurp(w.path("live.log"));
    EXPECT_NE(live.find(" presses 3\n"), std::string::npos) << live;
    EXPECT_EQ(slurp(w.path("replayed.log")), live);
}

#endif  // SS_HAVE_X11

}  // namespace
