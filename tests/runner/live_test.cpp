// Tests of spritehost --window under a private Xvfb server, as a newcomer plays.
//
// spritehost --window under a private Xvfb server, as a newcomer plays: short taps are all
// seen, every kind of key has its name, the mouse is in the frame's pixels through
// magnification and letterbox, closing the window lets the script finish, --fullscreen
// fills the screen, and the tutorial's game plays live. Without a display, --window
// refuses to run unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/runner/harness.h"
#include "tests/runner/live.h"

namespace {

using namespace runner_test;

// Without any display, --window says so and ends at once.
TEST(SpritehostLive, WindowWithoutADisplaySaysSoAndExitsOne) {
    Workspace w;
    const std::string scene = w.write("scene.lua", "local win = Window{width = 32, height = 32}\n"
                                                   "local s = win:SpriteSurface{width = 32, height = 32}\n"
                                                   "s:Run()\n");
    LiveRun run("", {scene, "--window"}, w.path("log"));
    EXPECT_EQ(run.wait(std::chrono::seconds(20)), 1);
    EXPECT_NE(slurp(w.path("log.err")).find("--window needs a display, and there is none"), std::string::npos)
        << slurp(w.path("log.err"));
    EXPECT_EQ(slurp(w.path("log")).find("frames in"), std::string::npos);
}

#if defined(SS_HAVE_X11)

// A probe: a 160 x 120 view at FrameSpeed 6 (100 ms frames) that logs each frame's mouse
// and the Space presses it has seen, and a line after Run.
const char* kProbe = R"(
io.stdout:setvbuf("line")
local win = Window{width = 160, height = 120}
local s = win:SpriteSurface{width = 160, height = 120, FrameSpeed = 6, ClickToStop = false}
local back = Picture.new(160, 120, 0x003366)
back:fillRect(0, 0, 80, 60, 0xCC3300)             -- the top-left quarter is red
s.Backdrop = back
local taps = 0
function s.NextFrame(surf)
  if host.pressed(Key.Space) then taps = taps + select(2, host.pressed(Key.Space)) end
  print(string.format("frame %d mouse %d %d %s %s taps %d", host.frame, host.mouse.x, host.mouse.y,
    tostring(host.mouse.left), tostring(host.mouse.right), taps))
end
s:Run()
print("after run: " .. taps .. " taps")
)";

// Waits for a logged frame line whose mouse part reads as expected.
bool sawMouse(const std::string& log, const std::string& mouse) {
    return waitForText(log, "mouse " + mouse, std::chrono::seconds(10));
}

TEST(SpritehostLive, TapsMouseLetterboxAndCloseAsAUserMeetsThem) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    const std::string scene = ws.write("probe.lua", kProbe), log = ws.path("live.out");
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    Display* d = x.display;
    LiveRun live(x.server.display(), {scene, "--window", "--scale", "2"}, log);
    const Window w = findWindow(d, 320, 240, std::chrono::seconds(20));
    ASSERT_NE(w, 0u) << "no SDL window appeared";
    ASSERT_TRUE(waitForText(log, "frame 3 ", std::chrono::seconds(10)));

    // Ten taps of 30 ms, each between two frames 100 ms apart: every one is seen.
    for (int i = 0; i < 10; ++i) {
        sendKey(d, w, XK_space, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sendKey(d, w, XK_space, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    EXPECT_TRUE(waitForText(log, "taps 10\n", std::chrono::seconds(5))) << slurp(log);

    // Magnified twice: the window's pixel (101, 61) is the frame's (50, 30).
    XWarpPointer(d, None, w, 0, 0, 0, 0, 101, 61);
    XFlush(d);
    EXPECT_TRUE(sawMouse(log, "50 30 false false")) << slurp(log).substr(slurp(log).size() > 400 ? slurp(log).size() - 400 : 0);
    sendButton(d, w, Button1, true, 101, 61);
    EXPECT_TRUE(sawMouse(log, "50 30 true false"));
    sendButton(d, w, Button1, false, 101, 61);
    sendButton(d, w, Button3, true, 101, 61);
    EXPECT_TRUE(sawMouse(log, "50 30 false true"));
    sendButton(d, w, Button3, false, 101, 61);

    // Resized to 480 x 240: the frame keeps its 4:3 at 320 x 240 in the middle, with bars of
    // 80 pixels at either side, and the mouse is still in the frame's pixels.
    XResizeWindow(d, w, 480, 240);
    XFlush(d);
    bool letterboxed = false;
    std::vector<uint32_t> shot;
    for (int i = 0; i < 100 && !letterboxed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shot = screenshot(d, w, 480, 240);
        letterboxed = shot.size() == 480u * 240 && shot[100 * 480 + 40] == 0x000000u && shot[100 * 480 + 90] == 0xCC3300u;
    }
    ASSERT_TRUE(letterboxed) << "bars at the sides, the frame between";
    EXPECT_EQ(shot[100 * 480 + 440], 0x000000u);
    EXPECT_EQ(shot[10 * 480 + 80 + 158], 0xCC3300u) << "the red quarter ends at the frame's x = 79";
    EXPECT_EQ(shot[10 * 480 + 80 + 162], 0x003366u);
    XWarpPointer(d, None, w, 0, 0, 0, 0, 80 + 41, 21);
    XFlush(d);
    EXPECT_TRUE(sawMouse(log, "20 10 false false"));

    // Closing the window returns from Run: the script's last line runs, the process exits 0.
    closeWindow(d, w);
    EXPECT_EQ(live.wait(std::chrono::seconds(10)), 0);
    const std::string out = slurp(log);
    EXPECT_NE(out.find("after run: 10 taps\n"), std::string::npos) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
    EXPECT_NE(out.find(" frames in "), std::string::npos);
}

// Every kind of key reaches the script under its Key name: digits, letters, function keys
// and the keys with names of their own, each tap seen by host.pressed.
TEST(SpritehostLive, KeysReachTheScriptByTheirNames) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    const std::string scene = ws.write("keys.lua", R"(
io.stdout:setvbuf("line")
local win = Window{width = 64, height = 48}
local s = win:SpriteSurface{width = 64, height = 48, FrameSpeed = 3}
function s.NextFrame(surf)
  for name, code in pairs(Key) do
    if host.pressed(code) then print("pressed " .. name) end
  end
  if host.frame == 2 then print("ready") end
end
s:Run()
)");
    const std::string log = ws.path("keys.out");
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    Display* d = x.display;
    LiveRun live(x.server.display(), {scene, "--window"}, log);
    const Window w = findWindow(d, 64, 48, std::chrono::seconds(20));
    ASSERT_NE(w, 0u) << "no SDL window appeared";
    ASSERT_TRUE(waitForText(log, "ready\n", std::chrono::seconds(10)));
    const struct {
        KeySym sym;
        const char* name;
    } keys[] = {{XK_0, "D0"}, {XK_1, "D1"}, {XK_2, "D2"}, {XK_3, "D3"}, {XK_4, "D4"}, {XK_5, "D5"},
                {XK_6, "D6"}, {XK_7, "D7"}, {XK_8, "D8"}, {XK_9, "D9"}, {XK_a, "A"}, {XK_m, "M"},
                {XK_z, "Z"}, {XK_F2, "F2"}, {XK_F12, "F12"}, {XK_Return, "Return"}, {XK_minus, "Minus"},
                {XK_Tab, "Tab"}, {XK_Left, "Left"}, {XK_Home, "Home"}, {XK_Shift_L, "Shift"}};
    std::vector<std::string> expected;
    for (const auto& k : keys) {
        if (XKeysymToKeycode(d, k.sym) == 0) continue;  // not on this keyboard map
        sendKey(d, w, k.sym, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sendKey(d, w, k.sym, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        expected.push_back(k.name);
    }
    ASSERT_GE(expected.size(), 10u) << "the keyboard map of Xvfb lacks the digit row";
    for (const std::string& name : expected) {
        EXPECT_TRUE(waitForText(log, "pressed " + name + "\n", std::chrono::seconds(5))) << name << "\n" << slurp(log);
    }
    closeWindow(d, w);
    EXPECT_EQ(live.wait(std::chrono::seconds(10)), 0);
}

// --fullscreen: the window takes the whole 640 x 480 screen; a 160 x 100 frame is shown 4
// times as large (640 x 400) between bars of 40 pixels above and below.
TEST(SpritehostLive, FullscreenFillsTheScreenKeepingTheProportions) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    const std::string scene = ws.write("still.lua", R"(
local win = Window{width = 160, height = 100}
local s = win:SpriteSurface{width = 160, height = 100, FrameSpeed = 6, ClickToStop = false}
local back = Picture.new(160, 100, 0x003366)
back:fillRect(0, 0, 80, 50, 0xCC3300)
s.Backdrop = back
s:Run()
)");
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    LiveRun live(x.server.display(), {scene, "--window", "--fullscreen"}, ws.path("live.out"));
    Window w = findWindow(x.display, 640, 480, std::chrono::seconds(20));
    ASSERT_NE(w, 0u) << "no window of the screen's size";
    std::vector<uint32_t> shot;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        w = findWindow(x.display, 640, 480, std::chrono::seconds(1));
        shot = screenshot(x.display, w, 640, 480);
        if (shot.size() == 640u * 480 && shot[41 * 640 + 2] == 0xCC3300u) break;
    }
    ASSERT_EQ(shot.size(), 640u * 480);
    const struct {
        int x, y;
        uint32_t colour;
    } expected[] = {{320, 20, 0x000000}, {320, 460, 0x000000}, {2, 41, 0xCC3300}, {318, 238, 0xCC3300},
                    {322, 238, 0x003366}, {318, 242, 0x003366}, {637, 438, 0x003366}};
    for (const auto& e : expected) EXPECT_EQ(shot[static_cast<size_t>(e.y) * 640 + e.x], e.colour) << e.x << "," << e.y;
    closeWindow(x.display, w);
    EXPECT_EQ(live.wait(std::chrono::seconds(10)), 0);
}

// The tutorial's game, live: Space taps are jumps, the score shows as text in the corner, a
// click does not end it, and closing the window prints the final line.
TEST(SpritehostLive, TutorialGamePlaysLive) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    Display* d = x.display;
    const std::string log = ws.path("live.out");
    LiveRun live(x.server.display(), {SS_EXAMPLES "/tutorial/5_score.lua", "--window"}, log);
    const Window w = findWindow(d, 320, 240, std::chrono::seconds(20));
    ASSERT_NE(w, 0u) << "no SDL window appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 3; ++i) {
        sendKey(d, w, XK_space, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sendKey(d, w, XK_space, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(900));  // a jump lasts about 0.7 s
    }
    const std::vector<uint32_t> shot = screenshot(d, w, 320, 240);
    ASSERT_EQ(shot.size(), 320u * 240);
    int text = 0;
    for (int y = 0; y < 24; ++y)
        for (int px = 0; px < 140; ++px) text += shot[static_cast<size_t>(y) * 320 + px] == 0xFFFFCCu;
    EXPECT_GT(text, 40) << "the score's text";
    XWarpPointer(d, None, w, 0, 0, 0, 0, 300, 20);
    sendButton(d, w, Button1, true, 300, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sendButton(d, w, Button1, false, 300, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(live.wait(std::chrono::milliseconds(0)), -1) << "still running after the click";
    closeWindow(d, w);
    EXPECT_EQ(live.wait(std::chrono::seconds(10)), 0);
    const std::string out = slurp(log);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(score (\d+), (\d+) jumps, ([0-9.]+) s)"))) << out;
    EXPECT_EQ(std::stoi(m[2]), 3) << out;
    EXPECT_GT(std::stod(m[3]), 2.5) << "host.time follows real time live";
}

// The live clock starts when the first frame is shown: neither a slow start of the script
// nor opening the (fullscreen) window is in host.time or the first host.dt; a stall (here
// the process stopped for a second) gives a host.dt of at most 0.1 s more than a frame.
TEST(SpritehostLive, TheClockStartsAtTheFirstFrameShownAndAStallIsCapped) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    const std::string scene = ws.write("clock.lua", R"(
io.stdout:setvbuf("line")
local win = Window{width = 160, height = 100}
local s = win:SpriteSurface{width = 160, height = 100, FrameSpeed = 3}
local t0 = os.clock()
while os.clock() - t0 < 0.3 do end   -- a slow start
function s.NextFrame()
  print(string.format("frame %d time %.3f dt %.3f", host.frame, host.time, host.dt))
end
s:Run()
)");
    const std::string log = ws.path("clock.out");
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    LiveRun live(x.server.display(), {scene, "--window", "--fullscreen"}, log);
    ASSERT_TRUE(waitForText(log, "frame 5 ", std::chrono::seconds(20)));
    live.stop(true);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    live.stop(false);
    const std::string before = slurp(log);
    const std::string resumed = "frame " + std::to_string(std::count(before.begin(), before.end(), '\n') + 3) + " ";
    ASSERT_TRUE(waitForText(log, resumed, std::chrono::seconds(10)));
    const Window w = findWindow(x.display, 640, 480, std::chrono::seconds(5));
    if (w != 0) closeWindow(x.display, w);
    EXPECT_EQ(live.wait(std::chrono::seconds(10)), 0);
    const std::string out = slurp(log);
    EXPECT_NE(out.find("frame 1 time 0.000 dt 0.000\n"), std::string::npos) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(frame 2 time ([0-9.]+) dt ([0-9.]+))"))) << out;
    EXPECT_GE(std::stod(m[2]), 0.05) << "a frame's period";
    EXPECT_LT(std::stod(m[2]), 0.09) << "the first dt holds no window opening: " << out;
    double largest = 0;
    const std::regex dt(R"(dt ([0-9.]+))");
    for (std::sregex_iterator i(out.begin(), out.end(), dt), end; i != end; ++i) {
        largest = std::max(largest, std::stod((*i)[1]));
    }
    EXPECT_LE(largest, 0.05 + 0.1 + 0.02) << "a stall counts as 0.1 s at most: " << out;
}

#endif  // SS_HAVE_X11

}  // namespace
