// What a scene's standard libraries leave out, so that no script can break the invariants
// the binding's C functions rest on or make the process crash: precompiled chunks (Lua
// does not check bytecode, so a crafted one runs off the rails), native libraries, and the
// debug functions that rewrite metatables of userdata, upvalues of C closures or the
// registry. What stays is all a game needs, debug.traceback and debug.getinfo included.
#include "runner/sandbox.h"

#include <lua.hpp>

#include <initializer_list>

namespace runner {

namespace {

constexpr const char* kTextOnly = "t";

// load(chunk [, chunkname [, mode [, env]]]) with the mode always text.
int loadText(lua_State* L) {
    const int args = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));  // the library's load
    lua_pushvalue(L, 1);
    if (args >= 2) {
        lua_pushvalue(L, 2);
    } else {
        lua_pushnil(L);
    }
    lua_pushstring(L, kTextOnly);
    int passed = 3;
    if (args >= 4) {
        lua_pushvalue(L, 4);
        ++passed;
    }
    lua_call(L, passed, LUA_MULTRET);
    return lua_gettop(L) - args;
}

// loadfile([filename [, mode [, env]]]) with the mode always text.
int loadfileText(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    const int env = lua_isnone(L, 3) ? 0 : 3;
    if (luaL_loadfilex(L, name, kTextOnly) != LUA_OK) {
        luaL_pushfail(L);
        lua_insert(L, -2);
        return 2;
    }
    if (env != 0) {
        lua_pushvalue(L, env);
        if (lua_setupvalue(L, -2, 1) == nullptr) lua_pop(L, 1);
    }
    return 1;
}

// dofile([filename]) of a text chunk.
int dofileText(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (luaL_loadfilex(L, name, kTextOnly) != LUA_OK) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// require's searcher for Lua files along package.path, loading text only; the upvalue is
// the package table.
int searchLuaText(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_getfield(L, -1, "searchpath");
    lua_pushstring(L, name);
    lua_getfield(L, -3, "path");
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2)) return 1;  // the message of where it looked
    lua_pop(L, 1);
    const char* file = lua_tostring(L, -1);
    if (luaL_loadfilex(L, file, kTextOnly) != LUA_OK) {
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(L, -1));
    }
    lua_pushstring(L, file);
    return 2;
}

void dropFields(lua_State* L, const char* table, std::initializer_list<const char*> names) {
    if (lua_getglobal(L, table) == LUA_TTABLE) {
        for (const char* n : names) {
            lua_pushnil(L);
            lua_setfield(L, -2, n);
        }
    }
    lua_pop(L, 1);
}

}  // namespace

void restrictStandardLibraries(lua_State* L) {
    dropFields(L, "debug", {"setmetatable", "setupvalue", "upvaluejoin", "setuservalue", "getregistry",
                            "setcstacklimit"});
    dropFields(L, "package", {"loadlib"});

    lua_getglobal(L, "load");
    lua_pushcclosure(L, loadText, 1);
    lua_setglobal(L, "load");
    lua_register(L, "loadfile", loadfileText);
    lua_register(L, "dofile", dofileText);

    // require: the preloaded table and Lua files as text; no native libraries.
    if (lua_getglobal(L, "package") == LUA_TTABLE) {
        lua_pushliteral(L, "");
        lua_setfield(L, -2, "cpath");
        lua_createtable(L, 2, 0);
        lua_getfield(L, -2, "searchers");
        lua_rawgeti(L, -1, 1);  // the preload searcher
        lua_rawseti(L, -3, 1);
        lua_pop(L, 1);
        lua_pushvalue(L, -2);
        lua_pushcclosure(L, searchLuaText, 1);
        lua_rawseti(L, -2, 2);
        lua_setfield(L, -2, "searchers");
    }
    lua_pop(L, 1);
}

}  // namespace runner
