// Tests of --watch under a private Xvfb server, as a user editing a scene meets it.
//
// --watch under a private Xvfb server, as a user editing a scene meets it: a save of the
// scene or of a file it required starts it again within a second; a syntax or runtime error
// keeps the window open showing the message, and the next save brings the scene back. And
// the overlay in a live window, which F1 turns on and off.
#include <gtest/gtest.h>

#include "runner/present/error_screen.h"
#include "runner/present/overlay.h"
#include "tests/runner/harness.h"
#include "tests/runner/live.h"

namespace {

using namespace runner_test;

#if defined(SS_HAVE_X11)

// A scene that says which version of itself runs, in the colour its helper gives.
std::string sceneText(const std::string& version, const std::string& extra = "", const std::string& size = "160, 120") {
    const std::string w = size.substr(0, size.find(',')), h = size.substr(size.find(',') + 2);
    return "io.stdout:setvbuf('line')\n"
           "local colour = require('helper')\n"
           "print('run " + version + "')\n"
           "local win = Window{width = " + w + ", height = " + h + "}\n"
           "local s = win:SpriteSurface{width = " + w + ", height = " + h + ", FrameSpeed = 3}\n"
           "s.Backdrop = Picture.new(" + size + ", colour)\n" +
           extra + "s:Run()\n";
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Milliseconds until the log holds the text `times` times; -1 after the timeout.
long waitFor(const std::string& log, const std::string& text, size_t times, std::chrono::milliseconds timeout) {
    const auto start = Clock::now();
    while (Clock::now() - start < timeout) {
        if (count(slurp(log), text) >= times) {
            return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// The window as it shows once it shows this colour at (80, 60), or what it shows at the timeout.
std::vector<uint32_t> waitForColour(Display* d, Window w, uint32_t colour) {
    std::vector<uint32_t> shot;
    for (int i = 0; i < 100; ++i) {
        shot = screenshot(d, w, 160, 120);
        if (shot.size() == 160u * 120 && shot[60 * 160 + 80] == colour) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return shot;
}

TEST(SpritehostWatch, SavesStartTheSceneAgainAndErrorsWaitInTheWindow) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    ws.write("helper.lua", "return 0x336699\n");
    const std::string scene = ws.write("scene.lua", sceneText("A"));
    const std::string log = ws.path("watch.out"), errors = log + ".err";
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    Display* d = x.display;
    LiveRun live(x.server.display(), {scene, "--window", "--watch"}, log);
    const Window w = findWindow(d, 160, 120, std::chrono::seconds(20));
    ASSERT_NE(w, 0u) << "no SDL window appeared";
    ASSERT_GE(waitFor(log, "run A\n", 1, std::chrono::seconds(10)), 0) << slurp(log) << slurp(errors);
    EXPECT_EQ(waitForColour(d, w, 0x336699)[60 * 160 + 80], 0x336699u);

    // A save of the scene, then of the file it required: each starts it again within a second.
    ws.write("scene.lua", sceneText("B"));
    const long scene_ms = waitFor(log, "run B\n", 1, std::chrono::seconds(5));
    EXPECT_GE(scene_ms, 0) << slurp(log);
    EXPECT_LT(scene_ms, 1000) << "ms from the save to the new run";
    // Saved as many editors do: a new file renamed over the old one.
    ws.write("helper.lua.new", "return 0xCC6633\n");
    std::filesystem::rename(ws.path("helper.lua.new"), ws.path("helper.lua"));
    const long helper_ms = waitFor(log, "run B\n", 2, std::chrono::seconds(5));
    EXPECT_GE(helper_ms, 0) << slurp(log);
    EXPECT_LT(helper_ms, 1000);
    EXPECT_EQ(waitForColour(d, w, 0xCC6633)[60 * 160 + 80], 0xCC6633u) << "the helper's new colour";
    EXPECT_EQ(count(slurp(log), "spritehost: a file changed; scene.lua starts again\n"), 2u) << slurp(log);

    // A syntax error, then a runtime error in a handler: the window shows each message with
    // its file and line, the program waits.
    struct Broken {
        std::string text, message;
    };
    const Broken broken[] = {
        {"local x = = 1\n" + sceneText("C"), "scene.lua:1: unexpected symbol near '='"},
        {sceneText("C", "function s.NextFrame() if host.frame == 3 then error('boom') end end\n"), "scene.lua:7: boom"},
    };
    size_t seen = 0;
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.message);
        ws.write("scene.lua", b.text);
        ASSERT_GE(waitFor(errors, b.message, 1, std::chrono::seconds(5)), 0) << slurp(errors);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string all = slurp(errors);
        const std::string error = all.substr(seen, all.size() - seen - 1);  // without its newline
        seen = all.size();
        EXPECT_NE(error.find(scene), std::string::npos) << "the message names the file: " << error;
        runner::Fonts fonts;
        const std::vector<uint32_t> want = runner::errorScreen(error, "scene.lua", 160, 120, fonts);
        std::vector<uint32_t> shot;
        for (int i = 0; i < 50 && shot != want; ++i) {
            shot = screenshot(d, w, 160, 120);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        EXPECT_TRUE(shot == want) << "the window shows the error";
        int text = 0;
        for (uint32_t p : shot) text += p == runner::kErrorMessageColour;
        EXPECT_GT(text, 100) << "the message is drawn";
        EXPECT_EQ(live.wait(std::chrono::milliseconds(0)), -1) << "still running";
    }

    // Mended, with a larger window: the scene runs again within a second, and the window
    // takes the new size.
    ws.write("scene.lua", sceneText("D", "", "200, 150"));
    const long mended_ms = waitFor(log, "run D\n", 1, std::chrono::seconds(5));
    EXPECT_GE(mended_ms, 0) << slurp(log);
    EXPECT_LT(mended_ms, 1000);
    const Window larger = findWindow(d, 200, 150, std::chrono::seconds(10));
    ASSERT_EQ(larger, w) << "the same window, resized";
    std::vector<uint32_t> shot;
    for (int i = 0; i < 100 && (shot.size() != 200u * 150 || shot[149 * 200 + 199] != 0xCC6633u); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        shot = screenshot(d, w, 200, 150);
    }
    ASSERT_EQ(shot.size(), 200u * 150);
    EXPECT_EQ(shot[149 * 200 + 199], 0xCC6633u) << "the frame fills the larger window";

    std::printf("[ watch    ] from a save to the new run: scene %ld ms, required file %ld ms, after an error %ld ms\n",
                scene_ms, helper_ms, mended_ms);
    closeWindow(d, w);
    EXPECT_EQ(live.wait(std::chrono::seconds(10)), 0);
}

// --overlay in a live window: the cells of the first frame are outlined; F1 takes the
// overlay away and brings it back.
TEST(SpritehostWatch, F1TurnsTheLiveOverlayOverAndBack) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    const std::string scene = ws.write("moving.lua", R"(
local win = Window{width = 160, height = 120}
local s = win:SpriteSurface{width = 160, height = 120, FrameSpeed = 3}
local dot = s:NewSprite(Picture.new(8, 8, 0xCC0000), 10, 10)
function s.NextFrame() dot.X = (dot.X + 2) % 150 end
s:Run()
)");
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    Display* d = x.display;
    LiveRun live(x.server.display(), {scene, "--window", "--overlay"}, ws.path("log"));
    const Window w = findWindow(d, 160, 120, std::chrono::seconds(20));
    ASSERT_NE(w, 0u) << "no SDL window appeared";
    // The corner line's text, and cell outlines while the dot moves in the first cell.
    const auto overlaid = [&] {
        const std::vector<uint32_t> shot = screenshot(d, w, 160, 120);
        int text = 0, cells = 0;
        for (uint32_t p : shot) {
            text += p == runner::kTextColour;
            cells += p == runner::kCellColour;
        }
        return text > 20 && cells > 100;
    };
    const auto waitUntil = [&](bool want) {
        for (int i = 0; i < 100; ++i) {
            if (overlaid() == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(true)) << "shown from the start";
    sendKey(d, w, XK_F1, true);
    sendKey(d, w, XK_F1, false);
    EXPECT_TRUE(waitUntil(false)) << "F1 takes it away";
    sendKey(d, w, XK_F1, true);
    sendKey(d, w, XK_F1, false);
    EXPECT_TRUE(waitUntil(true)) << "and brings it back";
    closeWindow(d, w);
    EXPECT_EQ(live.wait(std::chrono::seconds(10)), 0);
}

// A script busy in a loop of its own, which calls no module routine and drives no frame,
// still starts again at a save, in a coroutine too.
TEST(SpritehostWatch, ASaveStartsAgainAScriptBusyInALoopOfItsOwn) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    ws.write("helper.lua", "return 0x336699\n");
    const std::string spin = "s:Update()\nprint('spinning')\nlocal n = 0\nwhile true do n = n + 1 end\n";
    const std::string scene = ws.write("scene.lua", sceneText("A", spin));
    const std::string log = ws.path("watch.out");
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    LiveRun live(x.server.display(), {scene, "--window", "--watch"}, log);
    const Window w = findWindow(x.display, 160, 120, std::chrono::seconds(20));
    ASSERT_NE(w, 0u) << "no SDL window appeared";
    ASSERT_GE(waitFor(log, "spinning\n", 1, std::chrono::seconds(10)), 0) << slurp(log) << slurp(log + ".err");
    ws.write("scene.lua", sceneText("B", "coroutine.wrap(function() " + spin + " end)()\n"));
    const long ms = waitFor(log, "run B\n", 1, std::chrono::seconds(5));
    EXPECT_GE(ms, 0) << slurp(log);
    EXPECT_LT(ms, 1000) << "ms from the save to the new run";
    ASSERT_GE(waitFor(log, "spinning\n", 2, std::chrono::seconds(10)), 0) << slurp(log);
    ws.write("scene.lua", sceneText("C"));
    EXPECT_GE(waitFor(log, "run C\n", 1, std::chrono::seconds(5)), 0) << "from the loop in a coroutine: " << slurp(log);
    closeWindow(x.display, w);
    EXPECT_EQ(live.wait(std::chrono::seconds(10)), 0);
}

#endif  // SS_HAVE_X11

TEST(SpritehostWatch, WatchTakesAWindow) {
    Workspace ws;
    const Outcome o = ws.run({ws.write("s.lua", "print(1)\n"), "--watch"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("--watch: takes --window with it"), std::string::npos) << o.err;
}

}  // namespace
