// The host table, what the scene tells the script about itself (host.args, host.frame,
// host.time, host.dt, host.mouse, host.headless, host.rgb, host.pressed), and the Key names.
#include <array>

#include "host/input.h"
#include "runner/binding.h"
#include "runner/keys.h"
#include "runner/wrap.h"

namespace runner {

namespace {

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

// The virtual key behind each script key code; 0 for codes no key has.
const std::array<uint8_t, 256>& virtualKeys() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (const KeyName& k : keyNames()) t[k.code] = k.virtualKey;
        return t;
    }();
    return table;
}

uint8_t virtualKeyAt(lua_State* L, const char* what) {
    const int64_t code = integerAt(L, 1, std::string(what) + " key");
    return code >= 0 && code < 256 ? virtualKeys()[static_cast<size_t>(code)] : 0;
}

// host.pressed(key): whether the key went down between the frame before and this one, and
// how many times; the same answer all through a frame, as KeyTest's.
int pressedImpl(lua_State* L) {
    argCount(L, 1, 0, "host.pressed(key)");
    const uint8_t vk = virtualKeyAt(L, "host.pressed");
    const int n = vk != 0 ? stateOf(L).framePresses[vk] : 0;
    lua_pushboolean(L, n > 0);
    lua_pushinteger(L, n);
    return 2;
}
GUARDED(pressed)

// host.press(key): a tap of the key, as short as a tap can be: host.pressed sees it at the
// next frame, KeyTest never does. For scenes that test themselves headless.
int pressImpl(lua_State* L) {
    argCount(L, 1, 0, "host.press(key)");
    if (const uint8_t vk = virtualKeyAt(L, "host.press")) host::input::countKeyPress(vk);
    return 0;
}
GUARDED(press)

const luaL_Reg kHostFunctions[] = {{"rgb", rgb}, {"pressed", pressed}, {"press", press}, {nullptr, nullptr}};

void setNumber(lua_State* L, const char* field, double v) {
    lua_pushnumber(L, v);
    lua_setfield(L, -2, field);
}

}  // namespace

int luaopen_host(lua_State* L) {
    const Scene::State& s = stateOf(L);
    lua_newtable(L);
    lua_newtable(L);
    for (size_t i = 0; i < s.options.args.size(); ++i) {
        lua_pushstring(L, s.options.args[i].c_str());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
    lua_setfield(L, -2, "args");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "frame");
    setNumber(L, "time", 0);
    setNumber(L, "dt", 0);
    // A plain table: the live window writes it at every frame; headless, the script may.
    lua_newtable(L);
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "x");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "y");
    lua_pushboolean(L, false);
    lua_setfield(L, -2, "left");
    lua_pushboolean(L, false);
    lua_setfield(L, -2, "right");
    lua_setfield(L, -2, "mouse");
    lua_pushboolean(L, s.options.headless);
    lua_setfield(L, -2, "headless");
    luaL_setfuncs(L, kHostFunctions, 0);
    return 1;
}

void refreshHostFields(lua_State* L, const Scene::State& s) {
    lua_getglobal(L, "host");
    if (lua_istable(L, -1)) {
        lua_pushinteger(L, s.frames);
        lua_setfield(L, -2, "frame");
        setNumber(L, "time", (s.frameTick - Scene::State::kStartMs) / 1000.0);
        setNumber(L, "dt", s.previousFrameTick != 0 ? (s.frameTick - s.previousFrameTick) / 1000.0 : 0.0);
        MouseState m;
        bool live = false;
        for (const auto& p : s.presenters) live = live || p->mouse(m);
        if (live && lua_getfield(L, -1, "mouse") == LUA_TTABLE) {
            lua_pushinteger(L, m.x);
            lua_setfield(L, -2, "x");
            lua_pushinteger(L, m.y);
            lua_setfield(L, -2, "y");
            lua_pushboolean(L, m.left);
            lua_setfield(L, -2, "left");
            lua_pushboolean(L, m.right);
            lua_setfield(L, -2, "right");
        }
        if (live) lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

int luaopen_key(lua_State* L) {
    lua_newtable(L);
    for (const KeyName& k : keyNames()) {
        lua_pushinteger(L, k.code);
        lua_setfield(L, -2, k.name);
    }
    refuseUnknownKeys(L, -1, "Key");
    return 1;
}

}  // namespace runner
