// The scene: the Lua state with every library opened, the script run to its end, the hooks.
//
// The loop's hooks are the clock, frames counted and presented with their overlay, the
// frame limit and the sound's time.
#include "runner/scene/scene.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "host/input.h"
#include "runner/lua/binding.h"
#include "runner/lua/sandbox.h"
#include "runner/lua/wrap.h"
#include "runner/scene/scene_state.h"

namespace runner {

using host::CallError;

namespace {

// The signals the process took: the first one's number, and how many. They are never
// reset: a signal between two runs (--watch) ends the next one too.
volatile std::sig_atomic_t gSignal = 0;
volatile std::sig_atomic_t gSignals = 0;
lua_State* volatile gRunning = nullptr;  // the Lua state while its script runs
// The coroutine resumed last and not yet returned or yielded, or null: where a script busy
// in a loop of its own spins when it does so in a coroutine. The main thread's hook does
// not reach it (a hook belongs to one thread).
lua_State* volatile gCoroutine = nullptr;
volatile std::sig_atomic_t gEnding = 0;  // the scene ends: every thread that runs Lua raises

// Once the scene ends (a signal, a restart), every Lua instruction raises the end of the
// scene, so a script busy in a loop of its own ends too, and one that catches the end
// cannot go on.
void interruptHook(lua_State* L, lua_Debug*) {
    lua_pushlightuserdata(L, &gDoneSentinel);
    lua_error(L);
}

void raiseEndIn(lua_State* L) {
    if (L != nullptr) lua_sethook(L, interruptHook, LUA_MASKCOUNT, 1);
}

// Safe in a signal handler: flags and hooks only.
void endEveryThread() {
    gEnding = 1;
    raiseEndIn(gRunning);
    raiseEndIn(gCoroutine);
}

// Calls the function at index 1 of L with the arguments above it while the coroutine co
// is the one that runs, in protected mode; returns the status. A coroutine resumed once the
// scene ends raises the end at its first instruction, and so does its resumer when control
// comes back to it.
int callResuming(lua_State* L, lua_State* co) {
    lua_State* const resumer = gCoroutine;
    gCoroutine = co;
    if (gEnding != 0) raiseEndIn(co);
    const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    gCoroutine = resumer;
    if (gEnding != 0) raiseEndIn(L);
    return status;
}

// --watch: the restart condition is also asked from Lua itself, every kWatchCount
// instructions, so a script busy in a loop of its own (no module call, no frame) still
// starts again at a save. Coroutines made afterwards inherit the hook.
constexpr int kWatchCount = 10000;

void watchHook(lua_State* L, lua_Debug*) {
    Scene::State& s = stateOf(L);
    s.checkRestart();
    if (s.ending == Ending::Restarting) {
        lua_pushlightuserdata(L, &gDoneSentinel);
        lua_error(L);
    }
}

// coroutine.resume(co, ...); the upvalue is the library's.
int resumeTracked(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argexpected(L, co != nullptr, 1, "coroutine");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    if (callResuming(L, co) != LUA_OK) return lua_error(L);
    return lua_gettop(L);
}

// A function coroutine.wrap made; the upvalues are the library's function and its thread.
// Its errors gain the caller's position, as the library's do.
int wrappedTracked(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    const int status = callResuming(L, lua_tothread(L, lua_upvalueindex(2)));
    if (status == LUA_OK) return lua_gettop(L);
    if (status != LUA_ERRMEM && lua_type(L, -1) == LUA_TSTRING) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// coroutine.wrap(f); the upvalue is the library's.
int wrapTracked(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    lua_getupvalue(L, -1, 1);  // the thread the library's function resumes
    if (!lua_isthread(L, -1)) return luaL_error(L, "coroutine.wrap made no coroutine");
    lua_pushcclosure(L, wrappedTracked, 2);
    return 1;
}

// The coroutine library with the thread that runs kept in gCoroutine.
void trackCoroutines(lua_State* L) {
    if (lua_getglobal(L, "coroutine") == LUA_TTABLE) {
        lua_getfield(L, -1, "resume");
        lua_pushcclosure(L, resumeTracked, 1);
        lua_setfield(L, -2, "resume");
        lua_getfield(L, -1, "wrap");
        lua_pushcclosure(L, wrapTracked, 1);
        lua_setfield(L, -2, "wrap");
    }
    lua_pop(L, 1);
}

}  // namespace

void Scene::interrupt(int signal) {
    if (gSignals == 0) gSignal = signal;
    gSignals = gSignals + 1;  // one thread delivers the signals
    if (gSignals >= 2 && gRunning != nullptr) endEveryThread();
}

int Scene::pendingSignal() { return gSignal; }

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
    if (ending == Ending::Failed) return;
    errorText = text;
    endAs(Ending::Failed);
}

void Scene::State::endAs(Ending how) {
    if (how <= ending) return;
    ending = how;
    stopAll();
    if ((how == Ending::Restarting || how == Ending::Cut) && L != nullptr) endEveryThread();
}

void Scene::State::takeStop() {
    if (ending != Ending::Running) return;
    stopSeenInCall = moduleDepth > 0;
    endAs(Ending::Stopped);
}

void Scene::State::capturePending() {
    if (!framePending) return;
    framePending = false;
    if (windows.empty()) return;
    struct ShownOnce {  // the live clock starts once the first frame is out
        State& s;
        ~ShownOnce() {
            if (s.firstShown) return;
            s.firstShown = true;
            s.clockReal = std::chrono::steady_clock::now();
        }
    } shown{*this};
    const host::Window& w = *windows.front();  // its bits() land what the platform still holds
    const FrameWork work = takeFrameWork();
    if (overlayWanted()) {
        overlaid.assign(w.bits(), w.bits() + static_cast<size_t>(w.width()) * w.height());
        if (!fonts) fonts = std::make_unique<Fonts>();
        drawOverlay(overlaid.data(), w.width(), w.height(), work, *fonts);
    }
    for (auto& p : presenters) {
        if (!w.title().empty()) p->setTitle(w.title());
        std::string error;
        if (!p->frame(p->overlay() ? overlaid.data() : w.bits(), w.width(), w.height(), frameTick, error)) {
            failedPresenters.push_back(p.get());
            fail("spritehost: " + error);
            return;
        }
    }
    // Headless, sounding voices are rendered up to each frame as it is handed out, whether
    // or not an output takes them, so sounds end when the scene's clock says (a silence is
    // rendered when an output or a later voice needs it).
    if (options.headless && mixer.voices() > 0) mixer.advanceTo(int64_t{frameTick} - kStartMs);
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

bool Scene::State::overlayWanted() const {
    for (const auto& p : presenters) {
        if (p->overlay()) return true;
    }
    return false;
}

// What the overlay shows of the frame being handed out; the record starts again.
FrameWork Scene::State::takeFrameWork() {
    FrameWork work;
    work.presented = blits.take();
    work.collisions.swap(collisionBoxes);
    while (!recentTicks.empty() && frameTick - recentTicks.front() >= 1000) recentTicks.pop_front();
    if (!overlayWanted()) return work;
    for (HostRef sprite : host.liveObjectsOf(kSpriteType)) {
        if (host.moduleLocks(sprite) > 0) ++work.sprites;  // held by a surface: on show
    }
    if (recentTicks.size() > 1 && frameTick > recentTicks.front()) {
        work.fps = 1000.0 * static_cast<double>(recentTicks.size() - 1) / (frameTick - recentTicks.front());
    }
    work.workMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameBegan).count();
    return work;
}

// A sprite's box in the window: its view position on the control plus the control's
// place, its picture's size.
bool Scene::State::boxOf(HostRef control, HostRef sprite, Box& out) {
    if (sprite == nullptr || !host.alive(sprite)) return false;
    try {
        const host::Value image = host.get(sprite, kImageProperty);
        if (image.ref == nullptr || !host.alive(image.ref)) return false;
        const HostRect r = host.bounds(control);
        out.x = r.left + host.get(sprite, kScreenXProperty).integer;
        out.y = r.top + host.get(sprite, kScreenYProperty).integer;
        out.width = host.pictureWidth(image.ref);
        out.height = host.pictureHeight(image.ref);
        return true;
    } catch (const CallError&) {
        return false;
    }
}

void Scene::State::recordCollision(HostRef control, const std::vector<host::Value>& args) {
    if (args.size() != 2 || !overlayWanted()) return;
    std::pair<Box, Box> boxes;
    if (boxOf(control, args[0].ref, boxes.first) && boxOf(control, args[1].ref, boxes.second)) {
        collisionBoxes.push_back(boxes);
    }
}

void Scene::State::clearProgress() {
    if (!progressShown) return;
    std::fprintf(stderr, "\r%40s\r", "");
    std::fflush(stderr);
    progressShown = false;
}

// A first signal stops every loop as Stop would, and the script goes on after its Run; a
// second one cuts the script (the signal's own thread has set the hook already). Either
// way the outputs are finished.
void Scene::State::takeSignals() {
    if (gSignals == 0) return;
    if (signal == 0) {
        signal = gSignal;
        takeStop();
    }
    if (gSignals >= 2) endAs(Ending::Cut);
}

// While the clock is manual, every poll moves it 1 ms (or where a replay leads it); live,
// it follows real time.
void Scene::State::tick() {
    polledMs = clockMs;  // what GetTickCount answers: the clock as it was before this poll
    capturePending();
    takeSignals();
    if (ending == Ending::Cut || ending == Ending::Restarting) return;
    if (options.headless) {
        const uint32_t next = options.headlessTick ? options.headlessTick(clockMs) : clockMs + 1;
        host::input::advanceClock(next - clockMs);
        clockMs = next;
    } else {
        const auto now = std::chrono::steady_clock::now();
        if (!firstShown) clockReal = now;
        const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(now - clockReal);
        if (step.count() > 0) {
            // A long stall (a debugger, a machine too busy) counts as kMaxClockStepMs.
            const auto ms = static_cast<uint32_t>(std::min<int64_t>(step.count(), kMaxClockStepMs));
            clockReal = step.count() > kMaxClockStepMs ? now : clockReal + step;
            host::input::advanceClock(ms);
            clockMs += ms;
            sharedClockMs.store(clockMs);
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(500));  // nothing is due yet
        }
    }
    for (auto& p : presenters) {
        if (p->poll() && !windowClosed) {
            windowClosed = true;
            takeStop();
        }
    }
    checkRestart();
}

// The restart condition is asked a few times a second; when it holds, the scene ends as on
// a second signal, from any Lua instruction on.
void Scene::State::checkRestart() {
    if (!options.restartWhen || ending >= Ending::Restarting) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastRestartCheck < std::chrono::milliseconds(50)) return;
    lastRestartCheck = now;
    if (options.restartWhen(files)) endAs(Ending::Restarting);
}

bool Scene::State::eventBegins(const std::string& event, HostRef control, const std::vector<host::Value>& args) {
    takeSignals();
    if (endingScript()) return false;
    if (event == kFrameEvent) {
        if (limitReached()) {
            stopAll();
            return false;
        }
        // A frame asked for after a stop ends the script; the loop that saw the stop is
        // stopped already and may still start the frame of its last pass.
        if (ending == Ending::Stopped) {
            if (!stopSeenInCall) endAs(Ending::Done);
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
        frameBegan = std::chrono::steady_clock::now();
        recentTicks.push_back(frameTick);
        for (auto& p : presenters) p->frameBegins(frames, frameTick, polledMs);
        framePresses = host::input::takeKeyPresses();
        framePadPresses = scriptPadPresses;
        scriptPadPresses = {};
        for (auto& p : presenters) p->takePadPresses(framePadPresses);
        frameMouseEdges.swap(scriptMouseEdges);
        scriptMouseEdges.clear();
        for (auto& p : presenters) p->takeMouseEdges(frameMouseEdges);
        framePending = true;
        // The presented window's blits are watched from its first frame on.
        if (!blits.watching() && !windows.empty()) blits.watch(windows.front()->dc());
        refreshHostFields(L, *this);
        advanceAnimations(L, *this, control);
    }
    if (event == kCollisionEvent) {
        ++collisions;
        recordCollision(control, args);
    }
    return true;
}

void Scene::State::eventEnded(const std::string& event) {
    if (event == kFrameEvent && limitReached()) stopAll();
}

void Scene::State::startLiveAudio() {
    if (options.headless || liveAudioTried) return;
    liveAudioTried = true;
    std::string error;
    liveAudio = media::LiveAudio::open(mixer, error);
    if (!liveAudio) {
        clearProgress();
        std::fprintf(stderr, "spritehost: %s; the scene goes on without sound\n", error.c_str());
    }
}

std::string Scene::State::loadPath(const std::string& path) {
    namespace fs = std::filesystem;
    std::string resolved = path;
    if (!fs::path(path).is_absolute()) {
        const fs::path besideScene = fs::path(options.script).parent_path() / path;
        std::error_code ec;
        if (!fs::exists(path, ec) && fs::exists(besideScene, ec)) resolved = besideScene.string();
    }
    recordFile(resolved);
    return resolved;
}

void Scene::State::recordFile(const std::string& resolved) {
    for (const std::string& f : files) {
        if (f == resolved) return;
    }
    files.push_back(resolved);
}

namespace {

// require's search of Lua files, with every file it finds recorded (--watch). The
// original searcher is the upvalue; a found file is its second result.
int recordingSearcher(lua_State* L) {
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_call(L, 1, 2);
    if (lua_isfunction(L, -2) && lua_type(L, -1) == LUA_TSTRING) stateOf(L).recordFile(lua_tostring(L, -1));
    return 2;
}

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
    openGlobal(L, "Sound", luaopen_sound);
    openGlobal(L, "Music", luaopen_music);
    openGlobal(L, "Map", luaopen_map);

    // The scene's folder is searched for its require()s.
    const std::string dir = std::filesystem::path(s.options.script).parent_path().string();
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    const std::string path = (dir.empty() ? std::string(".") : dir) + "/?.lua;" + lua_tostring(L, -1);
    lua_pop(L, 1);
    lua_pushstring(L, path.c_str());
    lua_setfield(L, -2, "path");
    lua_getfield(L, -1, "searchers");
    lua_rawgeti(L, -1, 2);  // the searcher of Lua files
    lua_pushcclosure(L, recordingSearcher, 1);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);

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

void Scene::addPresenter(std::shared_ptr<Presenter> presenter) { state_->presenters.push_back(std::move(presenter)); }

media::Mixer& Scene::mixer() { return state_->mixer; }

const std::atomic<uint32_t>& Scene::clock() const { return state_->sharedClockMs; }

SceneResult Scene::run() {
    State& s = *state_;
    SceneResult result;
    s.clockReal = s.lastProgress = std::chrono::steady_clock::now();
    host::input::releaseAllKeys();
    host::input::takeKeyPresses();
    host::input::setLeftButton(false);
    gEnding = 0;
    gCoroutine = nullptr;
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
    trackCoroutines(L);
    openLibraries(L, s);

    s.recordFile(s.options.script);
    lua_pushcfunction(L, messageHandler);
    const int handler = lua_gettop(L);
    int status = luaL_loadfilex(L, s.options.script.c_str(), "t");
    gRunning = L;
    if (s.options.restartWhen) lua_sethook(L, watchHook, LUA_MASKCOUNT, kWatchCount);
    if (gSignals >= 2) endEveryThread();  // a second signal came while the scene started
    if (status == LUA_OK) status = lua_pcall(L, 0, 0, handler);
    s.ended = true;
    if (status != LUA_OK) {
        if (lua_touserdata(L, -1) == &gDoneSentinel) {
            status = LUA_OK;
        } else if (lua_touserdata(L, -1) == &gFailedSentinel) {
            result.error = s.errorText;
        } else {
            const char* text = lua_tostring(L, -1);
            result.error = text != nullptr ? text : "error";
        }
    }
    lua_settop(L, 0);
    // A handler error recorded while the script went on (outside any method call).
    if (status == LUA_OK && s.ending == Ending::Failed) {
        status = LUA_ERRRUN;
        result.error = s.errorText;
    }

    s.takeSignals();
    s.capturePending();
    s.closeAll();
    for (auto& p : s.presenters) {
        std::string error;
        if (!p->finish(error)) {
            if (status == LUA_OK) {
                status = LUA_ERRRUN;
                result.error = "spritehost: " + error;
            }
        } else if (!p->written().empty() &&
                   std::find(s.failedPresenters.begin(), s.failedPresenters.end(), p.get()) == s.failedPresenters.end()) {
            result.written.push_back(p->written());
        }
    }
    s.clearProgress();
    result.exitCode = status == LUA_OK ? 0 : 1;
    result.frames = s.frames;
    result.collisions = s.collisions;
    result.limitReached = s.limitReached();
    result.interrupted = s.signal;
    result.restarted = s.ending == Ending::Restarting;
    result.windowClosed = s.windowClosed;
    if (s.frames > 0 && !s.windows.empty()) {
        result.width = s.windows.front()->width();
        result.height = s.windows.front()->height();
    }
    result.files = s.files;
    result.seconds = s.sawFrame ? std::chrono::duration<double>(std::chrono::steady_clock::now() - s.firstFrame).count() : 0;
    return result;
}

}  // namespace runner
