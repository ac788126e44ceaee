// Window: the host windows a scene opens controls on, made by Window{...}. The window made
// first is the one presented.
#include <string>

#include "runner/binding.h"
#include "runner/wrap.h"

namespace runner {

namespace {

// Window{width, height, fill}; the defaults are 640 x 480, black.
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
    } catch (const host::CallError& e) {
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

const luaL_Reg kWindowMethods[] = {{"pixel", windowPixel}, {nullptr, nullptr}};
// The table of methods is the upvalue of __index.
const luaL_Reg kWindowMetamethods[] = {{"__index", windowIndex}, {nullptr, nullptr}};
const luaL_Reg kWindowConstructor[] = {{"__call", windowNew}, {nullptr, nullptr}};

}  // namespace

int luaopen_window(lua_State* L) {
    luaL_newmetatable(L, kWindowMeta);
    lua_newtable(L);  // window:<Control>{...} for every control type registered, and the methods
    for (const host::TypeInfo& t : stateOf(L).host.types()) {
        if (!t.isControl) continue;
        pushControlConstructor(L, t);
        lua_setfield(L, -2, t.name.c_str());
    }
    luaL_setfuncs(L, kWindowMethods, 0);
    luaL_setfuncs(L, kWindowMetamethods, 1);
    lua_pop(L, 1);
    lua_newtable(L);  // Window{...} and Window({...})
    lua_newtable(L);
    luaL_setfuncs(L, kWindowConstructor, 0);
    lua_setmetatable(L, -2);
    return 1;
}

}  // namespace runner
