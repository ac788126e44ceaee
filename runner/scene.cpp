// The scene and, for now, the rest of the Lua binding: the loop's hooks, the generic binding of
// the registered types, pictures and graphics, windows and the host table.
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

namespace {

// The registry key of the Lua handlers of each control, by event name.
char kHandlersKey;

// Events ---------------------------------------------------------------------------------

void dispatchEvent(Scene::State& s, const host::EventInfo& e, HostRef control, const std::vector<Value>& args) {
    if (s.failed || s.done || s.quit) return;
    lua_State* L = s.L;
    const bool isFrame = e.name == kFrameEvent;
    if (isFrame) {
        if (s.limitReached()) {
            s.stopAll();
            return;
        }
        s.capturePending();
        if (!s.sawFrame) {
            s.sawFrame = true;
            s.firstFrame = std::chrono::steady_clock::now();
        }
        ++s.frames;
        s.frameTick = s.clockMs;
        s.framePending = true;
        lua_getglobal(L, "host");
        if (lua_istable(L, -1)) {
            lua_pushinteger(L, s.frames);
            lua_setfield(L, -2, "frame");
        }
        lua_pop(L, 1);
    }
    if (e.name == kCollisionEvent) ++s.collisions;

    const int top = lua_gettop(L);
    lua_pushcfunction(L, messageHandler);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kHandlersKey);
    lua_rawgetp(L, -1, control);
    if (lua_istable(L, -1)) lua_getfield(L, -1, e.name.c_str());
    if (lua_isfunction(L, -1)) {
        lua_replace(L, top + 2);
        lua_settop(L, top + 2);
        pushObject(L, control, false);
        std::vector<HostRef> lent;
        for (size_t i = 0; i < args.size(); ++i) {
            pushValue(L, args[i], false);
            if (args[i].type == ValueType::Graphics && args[i].ref != nullptr) lent.push_back(args[i].ref);
        }
        const int status = lua_pcall(L, static_cast<int>(args.size()) + 1, 0, top + 1);
        if (status != LUA_OK) {
            if (lua_touserdata(L, -1) == &kDoneSentinel) {
                s.done = true;
                s.stopAll();
            } else if (lua_touserdata(L, -1) != &kFailedSentinel) {
                const char* text = lua_tostring(L, -1);
                s.fail(text != nullptr ? text : "error in a handler");
            }
        }
        for (HostRef g : lent) release(L, g);
    }
    lua_settop(L, top);
    if (isFrame && s.limitReached()) s.stopAll();
}

host::EventHandler handlerFor(Scene::State& s, const host::EventInfo& e) {
    return [&s, &e](HostRef control, const std::vector<Value>& args) { dispatchEvent(s, e, control, args); };
}

// Objects --------------------------------------------------------------------------------

const host::TypeInfo& upType(lua_State* L) {
    return *static_cast<const host::TypeInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
}

Handle& selfOf(lua_State* L, const host::TypeInfo& t, const Where& what) {
    auto* h = static_cast<Handle*>(luaL_testudata(L, 1, typeMeta(t.name).c_str()));
    if (h == nullptr) {
        throw ScriptError(textOf(what) + " must be called on a " + t.name + " (obj:" + what.member +
                          "(...)), not on " + luaTypeOf(L, 1));
    }
    if (h->ref == nullptr) throw ScriptError(textOf(what) + ": the " + t.name + " is gone");
    return *h;
}

int methodCallImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    const host::TypeInfo& t = upType(L);
    const host::MethodInfo& m = t.methods[static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(2)))];
    const std::string what = t.name + "." + m.name;
    const std::string decl = " (" + m.declaration + ")";
    Handle& self = selfOf(L, t, Where{t.name, m.name});
    if (!m.parsed) throw ScriptError(what + " cannot be called: its declaration cannot be read" + decl);
    const int given = lua_gettop(L) - 1;
    if (given != static_cast<int>(m.parameters.size())) {
        throw ScriptError(what + " takes " + std::to_string(m.parameters.size()) + " argument(s), got " +
                          std::to_string(given) + decl);
    }
    std::vector<Value> args;
    for (size_t i = 0; i < m.parameters.size(); ++i) {
        args.push_back(valueAt(L, static_cast<int>(i) + 2, m.parameters[i].type,
                               what + " argument " + std::to_string(i + 1) + " (" + m.parameters[i].name + ")"));
    }
    // A scene that is ending calls nothing more, even if the script caught the end.
    if (s.failed) throw Raise{&kFailedSentinel};
    if (s.done || s.quit) throw Raise{&kDoneSentinel};
    if (t.isControl && s.moduleDepth == 0 && s.limitReached()) {
        s.capturePending();
        s.closeAll();
        throw Raise{&kDoneSentinel};
    }
    Value result;
    {
        ModuleCall call(s);
        try {
            result = s.host.call(self.ref, m.name, args);
        } catch (const CallError& e) {
            throw ScriptError(std::string(e.what()) + decl);
        }
    }
    // A reference result is the caller's: it passes to the userdata, even if the scene ends.
    pushValue(L, result, true);
    checkEnd(s);
    return 1;
}
GUARDED(methodCall)

// __index of an object: property, method, or (controls) the handler of an event.
int objectIndexImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    const host::TypeInfo& t = upType(L);
    if (lua_type(L, 2) != LUA_TSTRING) throw ScriptError(t.name + " has members by name only");
    const std::string key = lua_tostring(L, 2);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) return 1;  // a method
    lua_pop(L, 1);
    Handle& self = selfOf(L, t, Where{t.name, key});
    if (const host::PropertyInfo* p = t.property(key)) {
        Value v;
        {
            ModuleCall call(s);
            try {
                v = s.host.get(self.ref, p->name);
            } catch (const CallError& e) {
                throw ScriptError(e.what());
            }
        }
        pushValue(L, v, false);
        return 1;
    }
    if (t.isControl && t.event(key) != nullptr) {
        lua_rawgetp(L, LUA_REGISTRYINDEX, &kHandlersKey);
        if (lua_rawgetp(L, -1, self.ref) != LUA_TTABLE) {
            lua_pushnil(L);
            return 1;
        }
        lua_getfield(L, -1, key.c_str());
        return 1;
    }
    throw ScriptError(t.name + " has no member " + key);
}
GUARDED(objectIndex)

void setEventHandler(lua_State* L, Scene::State& s, HostRef control, const host::TypeInfo& t,
                     const host::EventInfo& e, int valueIndex) {
    const bool on = lua_isfunction(L, valueIndex);
    if (!on && !lua_isnil(L, valueIndex)) {
        throw ScriptError(t.name + "." + e.name + " takes a function (or nil), got " + luaTypeOf(L, valueIndex));
    }
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kHandlersKey);
    if (lua_rawgetp(L, -1, control) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, -3, control);
    }
    lua_pushvalue(L, valueIndex);
    lua_setfield(L, -2, e.name.c_str());
    lua_pop(L, 2);
    if (e.name == kFrameEvent || !e.parsed) return;  // the frame handler stays: it counts frames
    if (on) {
        s.host.setHandler(control, e.name, handlerFor(s, e));
    } else {
        s.host.clearHandler(control, e.name);
    }
}

int objectNewIndexImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    const host::TypeInfo& t = upType(L);
    if (lua_type(L, 2) != LUA_TSTRING) throw ScriptError(t.name + " has members by name only");
    const std::string key = lua_tostring(L, 2);
    Handle& self = selfOf(L, t, Where{t.name, key});
    if (t.isControl && lua_isfunction(L, 3)) {
        if (const host::EventInfo* e = t.event(key)) {
            setEventHandler(L, s, self.ref, t, *e, 3);
            return 0;
        }
    }
    if (const host::PropertyInfo* p = t.property(key)) {
        const Value v = valueAt(L, 3, p->type, Where{t.name, p->name});
        ModuleCall call(s);
        try {
            s.host.set(self.ref, p->name, v);
        } catch (const CallError& e) {
            throw ScriptError(e.what());
        }
        return 0;
    }
    if (t.isControl) {
        if (const host::EventInfo* e = t.event(key)) {
            setEventHandler(L, s, self.ref, t, *e, 3);
            return 0;
        }
    }
    throw ScriptError(t.name + " has no property " + key);
}
GUARDED(objectNewIndex)

void makeTypeMetatable(lua_State* L, const host::TypeInfo& t) {
    luaL_newmetatable(L, typeMeta(t.name).c_str());
    lua_pushstring(L, t.name.c_str());
    lua_setfield(L, -2, "__name");
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, "__ss_object");
    lua_pushcfunction(L, handleGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, handleToString);
    lua_setfield(L, -2, "__tostring");

    lua_newtable(L);  // methods by name
    for (size_t i = 0; i < t.methods.size(); ++i) {
        const host::MethodInfo& m = t.methods[i];
        if (m.name.empty()) continue;
        lua_pushlightuserdata(L, const_cast<host::TypeInfo*>(&t));
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_pushcclosure(L, methodCall, 2);
        lua_setfield(L, -2, m.name.c_str());
    }
    lua_pushlightuserdata(L, const_cast<host::TypeInfo*>(&t));
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, objectIndex, 2);
    lua_setfield(L, -3, "__index");
    lua_pop(L, 1);
    lua_pushlightuserdata(L, const_cast<host::TypeInfo*>(&t));
    lua_pushcclosure(L, objectNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pop(L, 1);
}

// Pictures and graphics ------------------------------------------------------------------
// Windows and controls -------------------------------------------------------------------

int32_t optionalField(lua_State* L, int table, const char* field, int32_t fallback, const std::string& what) {
    lua_getfield(L, table, field);
    int32_t v = fallback;
    if (!lua_isnil(L, -1)) v = int32At(L, -1, what + " " + field);
    lua_pop(L, 1);
    return v;
}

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

int addControlImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    const host::TypeInfo& t = upType(L);
    auto* wh = static_cast<WindowHandle*>(luaL_testudata(L, 1, kWindowMeta));
    if (wh == nullptr) throw ScriptError("usage: window:" + t.name + "{left = 0, top = 0, width = W, height = H, ...}");
    if (lua_gettop(L) < 2) lua_newtable(L);
    if (!lua_istable(L, 2)) throw ScriptError("window:" + t.name + " takes a table of fields");
    const std::string what = "window:" + t.name;
    const int32_t left = optionalField(L, 2, "left", 0, what), top = optionalField(L, 2, "top", 0, what);
    const int32_t width = optionalField(L, 2, "width", t.defaultWidth, what);
    const int32_t height = optionalField(L, 2, "height", t.defaultHeight, what);

    // Every event gets the runner's handler while the control opens, since what the
    // control sets up at opening may depend on it (a collision set); those the script
    // has not given are cleared right after, and come back when it assigns them.
    std::map<std::string, host::EventHandler> handlers;
    for (const host::EventInfo& e : t.events) {
        if (e.parsed) handlers[e.name] = handlerFor(s, e);
    }
    HostRef control = nullptr;
    {
        ModuleCall call(s);
        try {
            control = s.host.addControl(*wh->window, t.name, left, top, width, height, handlers);
        } catch (const CallError& e) {
            throw ScriptError(what + ": " + e.what());
        }
    }
    s.controls.push_back(control);
    pushObject(L, control, false);
    const int obj = lua_gettop(L);
    for (const host::EventInfo& e : t.events) {
        if (!e.parsed) continue;
        lua_getfield(L, 2, e.name.c_str());
        setEventHandler(L, s, control, t, e, lua_gettop(L));
        lua_pop(L, 1);
    }
    // The other fields set properties, in the order the control lists them.
    for (const host::PropertyInfo& p : t.properties) {
        lua_getfield(L, 2, p.name.c_str());
        if (!lua_isnil(L, -1)) {
            const Value v = valueAt(L, -1, p.type, t.name + "." + p.name);
            ModuleCall call(s);
            try {
                s.host.set(control, p.name, v);
            } catch (const CallError& e) {
                throw ScriptError(e.what());
            }
        }
        lua_pop(L, 1);
    }
    // Fields that are none of these are mistakes worth naming.
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TSTRING) throw ScriptError(what + ": fields are named");
        const std::string key = lua_tostring(L, -1);
        if (key != "left" && key != "top" && key != "width" && key != "height" && t.property(key) == nullptr &&
            t.event(key) == nullptr) {
            throw ScriptError(what + ": " + t.name + " has no property or event " + key);
        }
    }
    lua_settop(L, obj);
    checkEnd(s);
    return 1;
}
GUARDED(addControl)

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
    lua_newtable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kHandlersKey);

    for (const host::TypeInfo& t : s.host.types()) makeTypeMetatable(L, t);

    luaopen_picture(L);
    lua_setglobal(L, "Picture");

    // Window{...}; window:<Control>{...} for every control type registered.
    luaL_newmetatable(L, kWindowMeta);
    lua_newtable(L);
    for (const host::TypeInfo& t : s.host.types()) {
        if (!t.isControl) continue;
        lua_pushlightuserdata(L, const_cast<host::TypeInfo*>(&t));
        lua_pushcclosure(L, addControl, 1);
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
