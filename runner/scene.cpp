// The scene and, for now, the Window and host libraries: the loop's hooks (clock, frames,
// frame limit, presenters) and the script run to its end.
#include "runner/scene.h"

#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "host/input.h"
#include "runner/binding.h"
#include "runner/keys.h"
#include "runner/scene_state.h"
#include "runner/wrap.h"

namespace runner {

using host::CallError;
using host::Value;
using host::ValueType;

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

// While the clock is manual, every poll moves it 1 ms; live, it follows real time.
void Scene::State::tick() {
    capturePending();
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
        if (!quit && p->poll()) {
            quit = true;
            stopAll();
        }
    }
}

bool Scene::State::eventBegins(const std::string& event) {
    if (failed || done || quit) return false;
    if (event == kFrameEvent) {
        if (limitReached()) {
            stopAll();
            return false;
        }
        capturePending();
        if (!sawFrame) {
            sawFrame = true;
            firstFrame = std::chrono::steady_clock::now();
        }
        ++frames;
        frameTick = clockMs;
        framePending = true;
        lua_getglobal(L, "host");
        if (lua_istable(L, -1)) {
            lua_pushinteger(L, frames);
            lua_setfield(L, -2, "frame");
        }
        lua_pop(L, 1);
    }
    if (event == kCollisionEvent) ++collisions;
    return true;
}

void Scene::State::eventEnded(const std::string& event) {
    if (event == kFrameEvent && limitReached()) stopAll();
}

namespace {

int windowNewImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    // Window{...} and Window({...}) alike; called through the table's __call, so the
    // options are the second argument.
    const int t = lua_gettop(L);
    if (t < 2 || !lua_istable(L, 2)) throw ScriptError("usage: Window{width = W, height = H [, fill = colour]}");
    const int32_t w = optionalField(L, 2, "width", 640, "Window");
    const int32_t h = optionalField(L, 2, "height", 480, "Window");
    lua_getfield(L, 2, "fill");
    const uint32_t fill = lua_isnil(L, -1) ? 0 : colourAt(L, -1, "Window fill");
    lua_pop(L, 1);
    if (w < 1 || h < 1 || w > 4096 || h > 4096) throw ScriptError("Window: size must be 1 to 4096 each way");
    host::Window* window = nullptr;
    try {
        window = &s.host.newWindow(w, h, fill);
    } catch (const CallError& e) {
        throw ScriptError(std::string("Window: ") + e.what());
    }
    s.windows.push_back(window);
    auto* wh = static_cast<WindowHandle*>(lua_newuserdatauv(L, sizeof(WindowHandle), 0));
    wh->window = window;
    luaL_setmetatable(L, kWindowMeta);
    return 1;
}
GUARDED(windowNew)

int windowIndexImpl(lua_State* L) {
    auto* wh = static_cast<WindowHandle*>(luaL_checkudata(L, 1, kWindowMeta));
    if (lua_type(L, 2) != LUA_TSTRING) throw ScriptError("Window has members by name only");
    const std::string key = lua_tostring(L, 2);
    if (key == "width" || key == "height") {
        lua_pushinteger(L, key == "width" ? wh->window->width() : wh->window->height());
        return 1;
    }
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    throw ScriptError("Window has no member " + key);
}
GUARDED(windowIndex)

// window:pixel(x, y): the presented pixel, 0xRRGGBB (nil outside).
int windowPixelImpl(lua_State* L) {
    auto* wh = static_cast<WindowHandle*>(luaL_testudata(L, 1, kWindowMeta));
    if (wh == nullptr) throw ScriptError("usage: window:pixel(x, y)");
    const uint32_t v = wh->window->pixel(int32At(L, 2, "pixel x"), int32At(L, 3, "pixel y"));
    if (v == 0xFFFFFFFFu) {
        lua_pushnil(L);
    } else {
        lua_pushinteger(L, v & 0x00FFFFFFu);
    }
    return 1;
}
GUARDED(windowPixel)

int rgbImpl(lua_State* L) {
    argCount(L, 3, 0, "host.rgb(r, g, b)");
    int64_t c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = integerAt(L, i + 1, "host.rgb");
        if (c[i] < 0) c[i] = 0;
        if (c[i] > 255) c[i] = 255;
    }
    lua_pushinteger(L, c[0] << 16 | c[1] << 8 | c[2]);
    return 1;
}
GUARDED(rgb)

void openLibraries(lua_State* L, Scene::State& s) {
    openBinding(L);
    luaopen_registered(L);

    luaopen_picture(L);
    lua_setglobal(L, "Picture");

    // Window{...}; window:<Control>{...} for every control type registered.
    luaL_newmetatable(L, kWindowMeta);
    lua_newtable(L);
    for (const host::TypeInfo& t : s.host.types()) {
        if (!t.isControl) continue;
        pushControlConstructor(L, t);
        lua_setfield(L, -2, t.name.c_str());
    }
    lua_pushcfunction(L, windowPixel);
    lua_setfield(L, -2, "pixel");
    lua_pushcclosure(L, windowIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, windowNew);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "Window");

    // Key.<name> for every code of the key map.
    lua_newtable(L);
    for (const KeyName& k : keyNames()) {
        lua_pushinteger(L, k.code);
        lua_setfield(L, -2, k.name);
    }
    lua_setglobal(L, "Key");

    // host: args, frame, headless, rgb
    lua_newtable(L);
    lua_newtable(L);
    for (size_t i = 0; i < s.options.args.size(); ++i) {
        lua_pushstring(L, s.options.args[i].c_str());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
    lua_setfield(L, -2, "args");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "frame");
    lua_pushboolean(L, s.options.headless);
    lua_setfield(L, -2, "headless");
    lua_pushcfunction(L, rgb);
    lua_setfield(L, -2, "rgb");
    lua_setglobal(L, "host");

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
    host::input::setLeftButton(false);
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
    openLibraries(L, s);

    lua_pushcfunction(L, messageHandler);
    const int handler = lua_gettop(L);
    int status = luaL_loadfile(L, s.options.script.c_str());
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
    result.seconds = s.sawFrame ? std::chrono::duration<double>(std::chrono::steady_clock::now() - s.firstFrame).count() : 0;
    return result;
}

}  // namespace runner
