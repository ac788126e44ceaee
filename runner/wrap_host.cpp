// The host table, what the scene tells the script about itself (host.args, host.frame,
// host.headless, host.rgb), and the Key names.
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

const luaL_Reg kHostFunctions[] = {{"rgb", rgb}, {nullptr, nullptr}};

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
    }
    lua_pop(L, 1);
}

int luaopen_key(lua_State* L) {
    lua_newtable(L);
    for (const KeyName& k : keyNames()) {
        lua_pushinteger(L, k.code);
        lua_setfield(L, -2, k.name);
    }
    return 1;
}

}  // namespace runner
