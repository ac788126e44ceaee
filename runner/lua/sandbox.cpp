// What a scene's standard libraries leave out.
//
// They leave it out so that no script can break the invariants the binding's C functions
// rest on or make the process crash: precompiled chunks (Lua does not check bytecode, so a
// crafted one runs off the rails), native libraries, the debug functions that rewrite
// metatables of userdata, upvalues of C closures or the registry, and the binding's own
// values that the debug library would show (the upvalues and stack slots of C functions).
// What stays is all a game needs, debug.traceback and debug.getinfo included.
#include "runner/lua/sandbox.h"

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

// debug.getupvalue(f, n) of Lua functions only: the upvalues of a C function are the
// binding's own tables (a type's members, its metatable), which a script could otherwise
// fill with values of another kind.
int getupvalueLua(lua_State* L) {
    if (lua_iscfunction(L, 1)) return 0;  // as a function without upvalues
    lua_pushvalue(L, lua_upvalueindex(1));  // the library's getupvalue
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// debug.getlocal([thread,] level or f, n) of Lua functions only, for the same reason: a C
// function's stack slots hold what the binding pushed there (its registry tables).
int getlocalLua(lua_State* L) {
    lua_State* thread = L;
    int arg = 0;
    if (lua_isthread(L, 1)) {
        thread = lua_tothread(L, 1);
        arg = 1;
    }
    if (lua_isfunction(L, arg + 1)) {  // the names of a function's parameters, no values
        lua_pushvalue(L, arg + 1);
        lua_pushstring(L, lua_getlocal(L, nullptr, static_cast<int>(luaL_checkinteger(L, arg + 2))));
        return 1;
    }
    const int level = static_cast<int>(luaL_checkinteger(L, arg + 1));
    const int n = static_cast<int>(luaL_checkinteger(L, arg + 2));
    lua_Debug ar;
    if (!lua_getstack(thread, level, &ar)) return luaL_argerror(L, arg + 1, "level out of range");
    if (!lua_getinfo(thread, "S", &ar) || ar.what[0] == 'C') {
        luaL_pushfail(L);
        return 1;
    }
    luaL_checkstack(thread, 1, "no room for a local");
    const char* name = lua_getlocal(thread, &ar, n);
    if (name == nullptr) {
        luaL_pushfail(L);
        return 1;
    }
    lua_xmove(thread, L, 1);
    lua_pushstring(L, name);
    lua_rotate(L, -2, 1);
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
    if (lua_getglobal(L, "debug") == LUA_TTABLE) {
        lua_getfield(L, -1, "getupvalue");
        lua_pushcclosure(L, getupvalueLua, 1);
        lua_setfield(L, -2, "getupvalue");
        lua_pushcfunction(L, getlocalLua);
        lua_setfield(L, -2, "getlocal");
    }
    lua_pop(L, 1);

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
