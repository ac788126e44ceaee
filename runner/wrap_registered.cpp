// The generic binding: every type the module registers, built from its TypeInfo alone.
// Properties are fields read and written through Host::get/set, methods are closures over
// Host::call; a control also has its events, as Lua handlers kept per control, and its
// constructor on a window (window:<Control>{...}).
#include <map>
#include <string>
#include <vector>

#include "runner/binding.h"
#include "runner/wrap.h"

namespace runner {

namespace {

using host::CallError;
using host::Value;
using host::ValueType;

// The registry key of the Lua handlers of each control, by event name.
char kHandlersKey;

// Events ---------------------------------------------------------------------------------

// Every event the module raises on a control: the scene does its part (frames counted and
// presented) and the script's handler, if any, runs as a protected call. An error in it
// ends the scene; the module sees a handler that returned.
void dispatchEvent(Scene::State& s, const host::EventInfo& e, HostRef control, const std::vector<Value>& args) {
    if (!s.eventBegins(e.name, control, args)) return;
    lua_State* L = s.L;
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
    s.eventEnded(e.name);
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
    checkStart(s, t.isControl);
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


// Every metamethod of a registered type has the type and its table of methods as upvalues.
const luaL_Reg kObjectMetamethods[] = {{"__index", objectIndex},
                                       {"__newindex", objectNewIndex},
                                       {"__gc", handleGc},
                                       {"__tostring", handleToString},
                                       {nullptr, nullptr}};

void makeTypeMetatable(lua_State* L, const host::TypeInfo& t) {
    luaL_newmetatable(L, typeMeta(t.name).c_str());
    lua_pushstring(L, t.name.c_str());
    lua_setfield(L, -2, "__name");
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, "__ss_object");  // what anyObjectAt looks for
    lua_pushlightuserdata(L, const_cast<host::TypeInfo*>(&t));
    lua_newtable(L);  // methods by name
    for (size_t i = 0; i < t.methods.size(); ++i) {
        const host::MethodInfo& m = t.methods[i];
        if (m.name.empty()) continue;
        lua_pushlightuserdata(L, const_cast<host::TypeInfo*>(&t));
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_pushcclosure(L, methodCall, 2);
        lua_setfield(L, -2, m.name.c_str());
    }
    luaL_setfuncs(L, kObjectMetamethods, 2);
    lua_pop(L, 1);
}

// Controls -------------------------------------------------------------------------------

// window:<Control>{left, top, width, height, <properties>, <events>}; the upvalue is the
// control's TypeInfo.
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

}  // namespace

int luaopen_registered(lua_State* L) {
    lua_newtable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kHandlersKey);
    for (const host::TypeInfo& t : stateOf(L).host.types()) makeTypeMetatable(L, t);
    return 0;
}

void pushControlConstructor(lua_State* L, const host::TypeInfo& control) {
    lua_pushlightuserdata(L, const_cast<host::TypeInfo*>(&control));
    lua_pushcclosure(L, addControl, 1);
}

}  // namespace runner
