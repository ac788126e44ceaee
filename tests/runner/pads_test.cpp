// Tests of gamepads: host.pad and host.pressed, headless, through SDL and live.
//
// Gamepads: host.pad(n) and host.pressed("pad1.a") headless, where the script sets the pads;
// SDL's game controllers read as pads, with SDL's virtual joystick standing in for a real
// one; and a live scene playing with one under Xvfb.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <regex>
#include <thread>

#include "host/host.h"
#include "runner/present/live_pads.h"
#include "runner/present/presenter.h"
#include "runner/scene/scene.h"
#include "tests/runner/harness.h"
#include "tests/runner/live.h"
#include "tests/runner/virtual_pad.h"

namespace {

using runner_test::Outcome;
using runner_test::Workspace;

TEST(ScenePads, HeadlessPadsAreTheScriptsToSetAndPressesAreSeenOnce) {
    Workspace w;
    const std::string scene = w.write("pads.lua", R"(
local win = Window{width = 32, height = 32}
local s = win:SpriteSurface{width = 32, height = 32}
local p = host.pad(1)
print("start", p.connected, p.a, p.start, p.leftx, p.righttrigger, host.pad(4).up, host.pad(2) == host.pad(2))
function s.NextFrame()
  local f = host.frame
  if f == 2 then host.press("pad1.a"); host.press("pad1.a"); host.press("pad3.start") end
  if f == 3 then
    print("frame 3", host.pressed("pad1.a"), select(2, host.pressed("pad1.a")), host.pressed("pad3.start"),
          host.pressed("pad1.b"), host.pressed("pad3.a"))
    p.a, p.leftx = true, -0.5    -- held from here on, as a test sets it
  end
  if f == 4 then print("frame 4", host.pressed("pad1.a"), host.pad(1).a, host.pad(1).leftx) end
end
s:Run()
)");
    const Outcome o = w.run({scene, "--frames", "5"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("start\tfalse\tfalse\tfalse\t0.0\t0.0\tfalse\ttrue\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("frame 3\ttrue\t2\ttrue\tfalse\tfalse\t0\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("frame 4\tfalse\ttrue\t-0.5\n"), std::string::npos) << "a press is seen at one frame" << o.out;
}

TEST(ScenePads, BadPadsAndButtonsAreNamed) {
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"host.pad(0)", R"(scene\.lua:1: host\.pad: pads are 1 to 4, not 0)"},
        {"host.pad(5)", R"(scene\.lua:1: host\.pad: pads are 1 to 4, not 5)"},
        {"host.pressed('pad5.a')", R"(scene\.lua:1: host\.pressed takes a key code \(Key\.Space\), a pad button \("pad1\.a"\) or a mouse button \("mouse1"\), got "pad5\.a")"},
        {"host.press('pad1.z')", R"(scene\.lua:1: host\.press takes a key code .* got "pad1\.z" \(pads are pad1 to pad4, buttons a, b, x, y, back, guide, start, leftstick, rightstick, leftshoulder, rightshoulder, up, down, left, right\))"},
        {"host.pressed({})", R"(scene\.lua:1: host\.pressed takes a key code .*, got table)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Workspace w;
        const Outcome o = w.run({w.write("scene.lua", std::string(c.script) + "\n")}, "cd " + runner_test::quote(w.dir().string()) + " &&");
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(std::regex_search(o.err, std::regex(c.expected))) << o.err;
    }
}

// SDL's events pumped into the pads, as the live window does between frames.
void pump(runner::LivePads& pads) {
    for (int i = 0; i < 5; ++i) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) pads.handle(e);
        SDL_Delay(2);
    }
}

using runner_test::VirtualPad;

TEST(LivePads, ControllersTakeTheLowestFreePlaceAndEveryPressCounts) {
    runner::LivePads pads;
    ASSERT_TRUE(pads.start()) << SDL_GetError();
    pump(pads);
    EXPECT_FALSE(pads.states()[0].connected);
    auto first = std::make_unique<VirtualPad>();
    ASSERT_NE(first->joystick, nullptr) << SDL_GetError();
    pump(pads);
    ASSERT_TRUE(pads.states()[0].connected);

    // Two taps of A between two takes, B held, the stick and a trigger moved.
    first->button(SDL_CONTROLLER_BUTTON_A, true);
    pump(pads);
    first->button(SDL_CONTROLLER_BUTTON_A, false);
    pump(pads);
    first->button(SDL_CONTROLLER_BUTTON_A, true);
    first->button(SDL_CONTROLLER_BUTTON_B, true);
    first->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    first->axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    first->axis(SDL_CONTROLLER_AXIS_LEFTY, 16384);
    first->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    pump(pads);
    first->button(SDL_CONTROLLER_BUTTON_A, false);
    pump(pads);
    runner::PadPresses presses{};
    pads.takePresses(presses);
    EXPECT_EQ(presses[0][0], 2) << "a";
    EXPECT_EQ(presses[0][1], 1) << "b";
    EXPECT_EQ(presses[0][13], 1) << "left";
    const runner::PadState& s = pads.states()[0];
    EXPECT_FALSE(s.buttons[0]);
    EXPECT_TRUE(s.buttons[1]);
    EXPECT_TRUE(s.buttons[13]);
    EXPECT_FLOAT_EQ(s.axes[0], -1.0f);
    EXPECT_NEAR(s.axes[1], 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(s.axes[5], 1.0f);
    presses = {};
    pads.takePresses(presses);
    EXPECT_EQ(presses[0][1], 0) << "a press is taken once";

    // A second pad is pad 2; with the first gone, a third takes its place as pad 1.
    auto second = std::make_unique<VirtualPad>();
    pump(pads);
    EXPECT_TRUE(pads.states()[1].connected);
    first.reset();
    pump(pads);
    EXPECT_FALSE(pads.states()[0].connected);
    EXPECT_FALSE(pads.states()[0].buttons[1]) << "a pad that is gone holds nothing";
    EXPECT_TRUE(pads.states()[1].connected);
    VirtualPad third;
    third.button(SDL_CONTROLLER_BUTTON_Y, true);
    pump(pads);
    EXPECT_TRUE(pads.states()[0].connected);
    second->button(SDL_CONTROLLER_BUTTON_START, true);
    pump(pads);
    presses = {};
    pads.takePresses(presses);
    EXPECT_EQ(presses[1][6], 1) << "the second pad's start";
    EXPECT_EQ(presses[0][6], 0);
}

#if defined(SS_HAVE_X11)

// A live scene with a pad: the frame handler sees it held and pressed, like the keys.
TEST(LivePads, ALiveSceneSeesThePadAtItsFrames) {
    if (access(runner_test::kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    runner_test::Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const char* was = std::getenv("DISPLAY");
    const std::string before = was != nullptr ? was : "";
    setenv("DISPLAY", server.display().c_str(), 1);
    Workspace w;
    const std::string log = w.path("pad.log");
    const std::string scene = w.write("pad.lua", R"(
local out = io.open(host.args[1], "w")
out:setvbuf("line")
local win = Window{width = 64, height = 48}
local s = win:SpriteSurface{width = 64, height = 48, FrameSpeed = 3}
local presses = 0
function s.NextFrame()
  local p = host.pad(1)
  presses = presses + select(2, host.pressed("pad1.x"))
  out:write(string.format("frame %d %s %s %.2f presses %d\n", host.frame, tostring(p.connected), tostring(p.b),
    p.righty, presses))
  if presses >= 3 and p.b then s:Stop() end
end
s:Run()
out:close()
)");
    {
        std::string error;
        std::shared_ptr<runner::Presenter> live = runner::makeLiveWindow({}, error);
        ASSERT_TRUE(live) << error;
        VirtualPad pad;
        ASSERT_NE(pad.joystick, nullptr) << SDL_GetError();
        // Three taps of X while the scene runs, then B held and the right stick down. A
        // virtual pad is read as a state when SDL updates it, so each tap is held until the
        // scene has counted it: on a loaded machine a tap shorter than the gap between two
        // updates would otherwise not be there to see (a tap between two frames is
        // counted all the same: LivePads.ControllersTakeTheLowestFreePlaceAndEveryPressCounts).
        std::atomic<bool> stop{false};
        auto seen = [&](const std::string& text) {
            for (int i = 0; i < 2000 && !stop; ++i) {
                if (runner_test::slurp(log).find(text) != std::string::npos) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return false;
        };
        std::thread player([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int i = 0; i < 3 && !stop; ++i) {
                pad.button(SDL_CONTROLLER_BUTTON_X, true);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
                seen("presses " + std::to_string(i + 1) + "\n");
                pad.button(SDL_CONTROLLER_BUTTON_X, false);
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
            }
            pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
            pad.button(SDL_CONTROLLER_BUTTON_B, true);
        });
        host::Host h;
        ASSERT_TRUE(h.loaded()) << h.loadError();
        runner::SceneOptions options;
        options.script = scene;
        options.args = {log};
        options.headless = false;
        options.frameLimit = 400;  // about 20 s at FrameSpeed 3
        runner::Scene run(h, options);
        run.addPresenter(live);
        const runner::SceneResult r = run.run();
        stop = true;
        player.join();
        EXPECT_EQ(r.exitCode, 0) << r.error;
        EXPECT_LT(r.frames, 400) << "the scene saw three presses and B held";
    }
    if (was != nullptr) setenv("DISPLAY", before.c_str(), 1);
    else unsetenv("DISPLAY");
    const std::string out = runner_test::slurp(log);
    EXPECT_NE(out.find(" true false 0.00 presses 0\n"), std::string::npos) << "connected, nothing held yet\n" << out;
    EXPECT_NE(out.find(" true true 1.00 presses 3\n"), std::string::npos) << out;
}

#endif  // SS_HAVE_X11

}  // namespace
