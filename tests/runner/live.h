// What the live tests share: spritehost started in the background, a private Xvfb server,
// and the X calls that find its window, look at it and type into it (with X11 only).
#pragma once

#if defined(SS_HAVE_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#endif
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/runner/harness.h"

namespace runner_test {

using Clock = std::chrono::steady_clock;

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// spritehost started in the background with its own pid, its output in log (stdout) and
// log + ".err"; an empty display: none at all.
class LiveRun {
public:
    LiveRun(const std::string& display, const std::vector<std::string>& args, const std::string& log) {
        pid_ = fork();
        if (pid_ == 0) {
            if (display.empty()) {
                unsetenv("DISPLAY");
                unsetenv("WAYLAND_DISPLAY");
            } else {
                setenv("DISPLAY", display.c_str(), 1);
            }
            FILE* out = std::freopen(log.c_str(), "w", stdout);
            FILE* err = std::freopen((log + ".err").c_str(), "w", stderr);
            (void)out;
            (void)err;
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
    void signal(int number) { kill(pid_, number); }
    pid_t pid() const { return pid_; }
    // Stops the process where it is (SIGSTOP), or lets it go on (SIGCONT).
    void stop(bool stopped) { kill(pid_, stopped ? SIGSTOP : SIGCONT); }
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

#if defined(SS_HAVE_X11)

// Starts Xvfb on a display it picks itself; stops it at the end.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // it ends with the test, however that ends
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

// A private Xvfb server and a connection to it.
struct Live {
    Xvfb server;
    Display* display = nullptr;
    Live() {
        if (!server.display().empty()) display = XOpenDisplay(server.display().c_str());
    }
    ~Live() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

// X errors (a window gone while it is looked at: SDL may make its window anew when the
// renderer starts) are ignored, instead of ending the test program.
inline int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// The first mapped top-level window of the given size.
inline Window findWindow(Display* d, int width, int height, std::chrono::milliseconds timeout) {
    XSetErrorHandler(ignoreXErrors);
    const auto end = Clock::now() + timeout;
    Window candidate = 0;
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
        if (found != 0 && found == candidate) return found;
        // Taken only when it is still there a moment later, so not the first window of one
        // that SDL makes anew.
        candidate = found;
        std::this_thread::sleep_for(std::chrono::milliseconds(found != 0 ? 300 : 50));
    }
    return 0;
}

inline std::vector<uint32_t> screenshot(Display* d, Window w, int width, int height) {
    std::vector<uint32_t> pixels;
    XImage* image = XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0x00FFFFFFu);
    XDestroyImage(image);
    return pixels;
}

inline void sendKey(Display* d, Window w, KeySym sym, bool press) {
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

inline void sendButton(Display* d, Window w, unsigned button, bool press, int x, int y) {
    XEvent e{};
    e.xbutton.type = press ? ButtonPress : ButtonRelease;
    e.xbutton.display = d;
    e.xbutton.window = w;
    e.xbutton.root = DefaultRootWindow(d);
    e.xbutton.button = button;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.same_screen = True;
    e.xbutton.time = CurrentTime;
    XSendEvent(d, w, True, press ? ButtonPressMask : ButtonReleaseMask, &e);
    XFlush(d);
}

// What the window manager's close button sends.
inline void closeWindow(Display* d, Window w) {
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
}

// Waits until the file holds the text; false after the timeout.
inline bool waitForText(const std::string& file, const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (slurp(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

#endif  // SS_HAVE_X11

}  // namespace runner_test
