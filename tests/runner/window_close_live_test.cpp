// Tests of closing the live window as the window manager asks: the process always ends.
//
// The close button's request (WM_DELETE_WINDOW), sent at a different moment of a busy
// scene each time (sprites, text, sound playing on a device; keys and the mouse in use, a
// key held; at once after the window shows or frames later; windowed and fullscreen):
// every run returns from Run, runs the script's last line and exits 0 within 5 s. With
// twm installed, under a window manager that frames the window, as a desktop does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/runner/harness.h"
#include "tests/runner/live.h"

namespace {

#if defined(SS_HAVE_X11)

using namespace runner_test;

const char* kBusy = R"(
io.stdout:setvbuf("line")
local win = Window{width = 160, height = 120}
local s = win:SpriteSurface{width = 160, height = 120, FrameSpeed = 1}
local t = {}
for i = 1, 2205 do t[i] = 0.2 * math.sin(i * 0.05) end
local beep = Sound.fromSamples(t, 44100)
local ball = Picture.new(8, 8)
ball:fillOval(0, 0, 8, 8, 0xFF3333)
local sprites = {}
for i = 1, 40 do sprites[i] = s:NewSprite(ball, i * 3, i * 2) end
local label = Picture.new(60, 20, 0x000000)
function s.NextFrame(surf)
  for i, sp in ipairs(sprites) do sp.X = (sp.X + i % 3 + 1) % 160 end
  if host.frame % 7 == 0 then beep:play(0.5) end
  if host.frame % 5 == 0 then label:text(0, 0, tostring(host.frame), 0xFFFFFF, 12) end
  if host.frame == 2 then print("ready") end
end
s:Run()
print("after run")
)";

// SPRITEHOST_CLOSE_RUNS sets how many runs (50 finds a rare hang under load; the suite's
// default is a few).
// The top-level client window named `title`, below a window manager's frame or not.
Window findClient(Display* d, Window under, const std::string& title) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name != nullptr) {
            if (title == name) found = children[i];
            XFree(name);
        }
        if (found == 0) found = findClient(d, children[i], title);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// A window manager on the display (twm, which frames windows as the usual ones do), for as
// long as it lives; none if twm is not installed.
class WindowManager {
public:
    WindowManager(const std::string& display, const std::string& rc) {
        if (access("/usr/bin/twm", X_OK) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("DISPLAY", display.c_str(), 1);
            execl("/usr/bin/twm", "twm", "-f", rc.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

TEST(SpritehostLiveClose, EveryRunEndsSoonAfterTheCloseRequest) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    const char* runsText = std::getenv("SPRITEHOST_CLOSE_RUNS");
    const int runs = runsText != nullptr ? std::atoi(runsText) : 4;
    Workspace ws;
    const std::string scene = ws.write("busy.lua", kBusy);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    // Windows placed at once, where they ask, with the usual frame and title bar.
    const WindowManager wm(x.server.display(), ws.write("twmrc", "RandomPlacement\nUsePPosition \"on\"\n"));
    int hung = 0;
    for (int i = 0; i < runs; ++i) {
        const std::string log = ws.path("run" + std::to_string(i) + ".out");
        // Every third run fullscreen, where the window is largest and opens slowest.
        const bool full = i % 3 == 2;
        std::vector<std::string> args{scene, "--window"};
        if (full) args.push_back("--fullscreen");
        LiveRun live(x.server.display(), args, log);
        Window w = 0;
        XSetErrorHandler(ignoreXErrors);
        if (wm.running()) {
            for (int k = 0; k < 200 && w == 0; ++k) {
                w = findClient(x.display, DefaultRootWindow(x.display), "spritehost - busy.lua");
                if (w == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        } else {
            w = findWindow(x.display, full ? 640 : 160, full ? 480 : 120, std::chrono::seconds(20));
        }
        ASSERT_NE(w, 0u) << "run " << i << ": no window";
        // Every other run closes at once: the first window that shows is the one that is
        // closed, as a user or a tool that found it would; fullscreen too (run 2).
        if (i % 2 == 1) ASSERT_TRUE(waitForText(log, "ready\n", std::chrono::seconds(10))) << "run " << i;
        // Keys and the mouse in use, and the close at a different moment each run.
        for (int k = 0; k < i % 9; ++k) {
            sendKey(x.display, w, XK_space, true);
            XWarpPointer(x.display, None, w, 0, 0, 0, 0, 10 + 7 * k, 20 + 3 * k);
            sendButton(x.display, w, Button1, true, 10, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(17));
            sendKey(x.display, w, XK_space, false);
            sendButton(x.display, w, Button1, false, 10, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (i % 2 == 1) sendKey(x.display, w, XK_Left, true);  // held as the window closes
        closeWindow(x.display, w);
        const int status = live.wait(std::chrono::seconds(5));
        if (status != 0) {
            ++hung;
            ADD_FAILURE() << "run " << i << ": status " << status << " (-1: still running 5 s after the close)\n"
                          << slurp(log) << slurp(log + ".err");
            continue;
        }
        EXPECT_NE(slurp(log).find("after run\n"), std::string::npos) << "run " << i;
    }
    EXPECT_EQ(hung, 0) << "of " << runs << " runs";
}

#endif  // SS_HAVE_X11

}  // namespace
