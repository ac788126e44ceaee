// spritehost --window under a private Xvfb server: the SDL window shows exactly the
// frame a headless run writes, keys reach KeyTest, and closing the window ends the scene.
#include <gtest/gtest.h>

#if defined(SS_HAVE_X11)

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/runner/harness.h"

namespace {

using runner_test::Workspace;
using Clock = std::chrono::steady_clock;

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// A still scene: backdrop, sprites that never move, and a square that turns from red to
// green while Space is held.
const char* kStill = R"(
local win = Window{width = 160, height = 100}
local s = win:SpriteSurface{left = 0, top = 0, width = 160, height = 100, FrameSpeed = 1}
local back = Picture.new(16, 16, 0x000066)
back:fillRect(0, 0, 8, 8, 0x3366CC)
s.Backdrop = back
local ball = Picture.new(20, 20)
ball:fillOval(0, 0, 20, 20, 0xFFCC00)
s:NewSprite(ball, 30, 40)
s:NewSprite(ball, 100, 10)
local red, green = Picture.new(12, 12, 0xFF0000), Picture.new(12, 12, 0x00FF00)
local lamp = s:NewSprite(red, 140, 80)
function s.NextFrame(surf)
  lamp.Image = surf:KeyTest(Key.Space) and green or red
end
s:Run()
)";

// Starts Xvfb on a display it picks itself; stops it at the end.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl(kXvfb, kXvfb, "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {};
        ssize_t n = 0, got = 0;
        while (got < static_cast<ssize_t>(sizeof buf) - 1 && (n = read(fds[0], buf + got, sizeof buf - 1 - got)) > 0) {
            got += n;
            if (std::memchr(buf, '\n', got) != nullptr) break;
        }
        close(fds[0]);
        if (got > 0) display_ = ":" + std::string(buf, std::strcspn(buf, "\n"));
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// spritehost started in the background with its own pid.
class LiveRun {
public:
    LiveRun(const std::string& display, const std::vector<std::string>& args, const std::string& log) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            FILE* out = std::freopen(log.c_str(), "w", stdout);
            (void)out;
            std::vector<char*> argv{const_cast<char*>(SS_SPRITEHOST)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(SS_SPRITEHOST, argv.data());
            _exit(127);
        }
    }
    ~LiveRun() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status, or -1 if it is still running after the timeout.
    int wait(std::chrono::milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// The first mapped top-level window of the given size.
Window findWindow(Display* d, int width, int height, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(d, root, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && found == 0; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width == width &&
                    a.height == height) {
                    found = children[i];
                }
            }
            if (children != nullptr) XFree(children);
        }
        if (found != 0) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

std::vector<uint32_t> screenshot(Display* d, Window w, int width, int height) {
    std::vector<uint32_t> pixels;
    XImage* image = XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0x00FFFFFFu);
    XDestroyImage(image);
    return pixels;
}

void sendKey(Display* d, Window w, KeySym sym, bool press) {
    XEvent e{};
    e.xkey.type = press ? KeyPress : KeyRelease;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.keycode = XKeysymToKeycode(d, sym);
    e.xkey.same_screen = True;
    e.xkey.time = CurrentTime;
    XSendEvent(d, w, True, press ? KeyPressMask : KeyReleaseMask, &e);
    XFlush(d);
}

TEST(SpritehostWindow, ShowsTheHeadlessFrameTakesKeysAndClosesCleanly) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    const std::string scene = ws.write("still.lua", kStill);
    ASSERT_EQ(ws.run({scene, "--frames", "3", "--out", ws.path("headless.png")}).status, 0);
    const runner::Image reference = runner_test::png(ws.path("headless.png"));
    ASSERT_EQ(reference.width, 160);

    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    constexpr int kScale = 2;
    LiveRun live(server.display(), {scene, "--window", "--scale", "2"}, ws.path("live.out"));
    const Window w = findWindow(d, 160 * kScale, 100 * kScale, std::chrono::seconds(20));
    ASSERT_NE(w, 0u) << "no SDL window appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Every window pixel is the headless frame's pixel, magnified.
    const std::vector<uint32_t> shot = screenshot(d, w, 160 * kScale, 100 * kScale);
    ASSERT_EQ(shot.size(), size_t{160 * kScale * 100 * kScale});
    int wrong = 0;
    for (int y = 0; y < 100 * kScale; ++y) {
        for (int x = 0; x < 160 * kScale; ++x) {
            if (shot[static_cast<size_t>(y) * 160 * kScale + x] != runner_test::at(reference, x / kScale, y / kScale)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(runner_test::at(reference, 145, 85), 0xFF0000u);

    // Space held: the lamp turns green in the window.
    sendKey(d, w, XK_space, true);
    uint32_t lamp = 0;
    for (int i = 0; i < 100 && lamp != 0x00FF00u; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::vector<uint32_t> now = screenshot(d, w, 160 * kScale, 100 * kScale);
        lamp = now.empty() ? 0 : now[static_cast<size_t>(85 * kScale) * 160 * kScale + 145 * kScale];
    }
    EXPECT_EQ(lamp, 0x00FF00u);
    sendKey(d, w, XK_space, false);

    // Closing the window ends Run and the scene, with its summary.
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(del);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
    EXPECT_EQ(live.wait(std::chrono::seconds(10)), 0);
    EXPECT_NE(runner_test::slurp(ws.path("live.out")).find(" frames in "), std::string::npos);
    XCloseDisplay(d);
}

}  // namespace

#endif  // SS_HAVE_X11
