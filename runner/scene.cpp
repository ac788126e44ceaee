// The scene: the Lua state with every library opened, the script run to its end, and the
// loop's hooks (the clock, frames counted and presented, the frame limit).
#include "runner/scene.h"

#include <lua.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "host/input.h"
#include "runner/binding.h"
#include "runner/sandbox.h"
#include "runner/scene_state.h"
#include "runner/wrap.h"

namespace runner {

using host::CallError;

namespace {

volatile std::sig_atomic_t gSignal = 0;  // the signal that asked the scene to end
lua_State* volatile gRunning = nullptr;  // the Lua state while its script runs

// Once a signal came, every Lua instruction raises the end of the scene, so a script busy
// in a loop of its own ends too, and one that catches the end cannot go on.
void interruptHook(lua_State* L, lua_Debug*) {
    lua_pushlightuserdata(L, &kDoneSentinel);
    lua_error(L);
}

}  // namespace

void Scene::interrupt(int signal) {
    gSignal = signal;
    if (lua_State* L = gRunning) lua_sethook(L, interruptHook, LUA_MASKCOUNT, 1);
}

void Scene::State::stopAll() {
    for (HostRef c : controls) {
        if (!host.alive(c) || host.windowOf(c) == nullptr) continue;
        const host::TypeInfo* t = host.typeOf(c);
        if (t == nullptr || t->method(kStopMethod) == nullptr) continue;
        try {
            host.call(c, kStopMethod);
        } catch (const CallError&) {
        }
    }
}

void Scene::State::closeAll() {
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        if (!host.alive(*it) || host.windowOf(*it) == nullptr) continue;
        try {
            host.closeControl(*it);
        } catch (const CallError&) {
        }
    }
}

void Scene::State::fail(const std::string& text) {
    if (failed) return;
    failed = true;
    errorText = text;
    stopAll();
}

void Scene::State::capturePending() {
    if (!framePending) return;
    framePending = false;
    if (windows.empty()) return;
    GdiFlush();
    const host::Window& w = *windows.front();
    for (auto& p : presenters) {
        if (!w.title().empty()) p->setTitle(w.title());
        std::string error;
        if (!p->frame(w.bits(), w.width(), w.height(), frameTick, error)) {
            fail("spritehost: " + error);
            return;
        }
    }
    if (options.progress) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastProgress > std::chrono::milliseconds(250)) {
            lastProgress = now;
            const double s = std::chrono::duration<double>(now - firstFrame).count();
            std::fprintf(stderr, "\r%ld frames, %.1f fps   ", frames, s > 0 ? frames / s : 0.0);
            std::fflush(stderr);
            progressShown = true;
        }
    }
}

void Scene::State::clearProgress() {
    if (!progressShown) return;
    std::fprintf(stderr, "\r%40s\r", "");
    std::fflush(stderr);
    progressShown = false;
}

// A signal ends the scene as the frame limit does: every loop stops, outputs are finished.
bool Scene::State::interruptedNow() {
    if (gSignal == 0 || interrupted != 0) return interrupted != 0;
    interrupted = gSignal;
    done = true;
    stopAll();
    return true;
}

// While the clock is manual, every poll moves it 1 ms; live, it follows real time.
void Scene::State::tick() {
    capturePending();
    if (interruptedNow()) return;
    if (options.headless) {
        host::input::advanceClock(1);
        clockMs += 1;
    } else {
        const auto real = std::chrono::steady_clock::now() - realStart;
        const uint32_t now = 1000 + static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count());
        if (now != clockMs) {
            host::input::advanceClock(now - clockMs);
            clockMs = now;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(500));  // nothing is due yet
        }
    }
    for (auto& p : presenters) {
        if (p->poll() && !windowClosed) {
            windowClosed = true;
            closeSeenInCall = moduleDepth > 0;
            stopAll();
        }
    }
}

bool Scene::State::eventBegins(const std::string& event) {
    if (failed || done || quit || interruptedNow()) return false;
    if (event == kFrameEvent) {
        if (limitReached()) {
            stopAll();
            return false;
        }
        // A frame asked for after the window closed ends the script; the loop that saw the
        // close is stopped already and may still start the frame of its last pass.
        if (windowClosed && closeSeenInCall) return false;
        if (windowClosed) {
            quit = true;
            stopAll();
            return false;
        }
        capturePending();
        if (!sawFrame) {
            sawFrame = true;
            firstFrame = std::chrono::steady_clock::now();
        }
        ++frames;
        previousFrameTick = frames > 1 ? frameTick : 0;
        frameTick = clockMs;
        framePresses = host::input::takeKeyPresses();
        framePending = true;
        refreshHostFields(L, *this);
    }
    if (event == kCollisionEvent) ++collisions;
    return true;
}

void Scene::State::eventEnded(const std::string& event) {
    if (event == kFrameEvent && limitReached()) stopAll();
}

namespace {

// Sets the global name to what open pushes.
void openGlobal(lua_State* L, const char* name, lua_CFunction open) {
    open(L);
    lua_setglobal(L, name);
}

// Every library of the script, then the scene's own settings of the standard ones.
void openLibraries(lua_State* L, const Scene::State& s) {
    openBinding(L);
    luaopen_registered(L);
    openGlobal(L, "Picture", luaopen_picture);
    openGlobal(L, "Window", luaopen_window);
    openGlobal(L, "Key", luaopen_key);
    openGlobal(L, "host", luaopen_host);

    // The scene's folder is searched for its require()s.
    const std::string dir = std::filesystem::path(s.options.script).parent_path().string();
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    const std::string path = (dir.empty() ? std::string(".") : dir) + "/?.lua;" + lua_tostring(L, -1);
    lua_pop(L, 1);
    lua_pushstring(L, path.c_str());
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);

    lua_getglobal(L, "math");
    lua_getfield(L, -1, "randomseed");
    lua_pushinteger(L, s.options.seed);
    lua_call(L, 1, 0);
    lua_pop(L, 1);
}

}  // namespace

Scene::Scene(host::Host& h, SceneOptions options) : state_(std::make_unique<State>(h, std::move(options))) {}

Scene::~Scene() {
    gRunning = nullptr;
    if (state_->L != nullptr) lua_close(state_->L);
    host::input::onTick(nullptr, nullptr);
    host::input::useManualClock(false);
}

void Scene::addPresenter(std::unique_ptr<Presenter> presenter) { state_->presenters.push_back(std::move(presenter)); }

SceneResult Scene::run() {
    State& s = *state_;
    SceneResult result;
    s.realStart = s.lastProgress = std::chrono::steady_clock::now();
    host::input::releaseAllKeys();
    host::input::takeKeyPresses();
    host::input::setLeftButton(false);
    gSignal = 0;
    host::input::useManualClock(true, s.clockMs);
    host::input::onTick(&State::onTick, &s);

    s.L = luaL_newstate();
    if (s.L == nullptr) {
        result.exitCode = 1;
        result.error = "spritehost: cannot start Lua";
        return result;
    }
    *static_cast<State**>(lua_getextraspace(s.L)) = &s;
    lua_State* L = s.L;
    luaL_openlibs(L);
    restrictStandardLibraries(L);
    openLibraries(L, s);

    lua_pushcfunction(L, messageHandler);
    const int handler = lua_gettop(L);
    int status = luaL_loadfilex(L, s.options.script.c_str(), "t");
    gRunning = L;
    if (gSignal != 0) Scene::interrupt(gSignal);  // one that came while the scene started
    if (status == LUA_OK) status = lua_pcall(L, 0, 0, handler);
    if (status != LUA_OK) {
        if (lua_touserdata(L, -1) == &kDoneSentinel) {
            status = LUA_OK;
        } else if (lua_touserdata(L, -1) == &kFailedSentinel) {
            result.error = s.errorText;
        } else {
            const char* text = lua_tostring(L, -1);
            result.error = text != nullptr ? text : "error";
        }
    }
    lua_settop(L, 0);
    // A handler error recorded while the script went on (outside any method call).
    if (status == LUA_OK && s.failed) {
        status = LUA_ERRRUN;
        result.error = s.errorText;
    }

    s.interruptedNow();
    s.capturePending();
    s.closeAll();
    for (auto& p : s.presenters) {
        std::string error;
        if (!p->finish(error)) {
            if (status == LUA_OK) {
                status = LUA_ERRRUN;
                result.error = "spritehost: " + error;
            }
        } else if (!p->written().empty()) {
            result.written.push_back(p->written());
        }
    }
    s.clearProgress();
    result.exitCode = status == LUA_OK ? 0 : 1;
    result.frames = s.frames;
    result.collisions = s.collisions;
    result.limitReached = s.limitReached();
    result.interrupted = s.interrupted;
    result.seconds = s.sawFrame ? std::chrono::duration<double>(std::chrono::steady_clock::now() - s.firstFrame).count() : 0;
    return result;
}

}  // namespace runner
