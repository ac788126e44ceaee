// The generic binding: every type the module registers, built from its TypeInfo alone.
//
// Properties are fields (plain ones read and written at their offset, the others through
// Host::get/set), methods are closures over Host::call; a control also has its events, as
// Lua handlers kept per control, and its constructor on a window (window:<Control>{...}).
// spritehost's own part, in surface_rules.h and here: a placed control's starting
// settings, the places and depths it refuses, and scroll offsets assigned as scrolls.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runner/lua/binding.h"
#include "runner/lua/surface_rules.h"
#include "runner/lua/wrap.h"

namespace runner {

namespace {

using host::CallError;
using host::Value;
using host::ValueType;

// The registry key of the Lua handlers of each control, by event name.
char gHandlersKey;

// Events ---------------------------------------------------------------------------------

// Every event the module raises on a control: the scene does its part (frames counted and
// presented) and the script's handler, if any, runs as a protected call. An error in it
// ends the scene; the module sees a handler that returned.
void dispatchEvent(Scene::State& s, const host::EventInfo& e, HostRef control, const std::vector<Value>& args) {
    if (!s.eventBegins(e.name, control, args)) return;
    lua_State* L = s.L;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, messageHandler);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &gHandlersKey);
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
            if (lua_touserdata(L, -1) == &gDoneSentinel) {
                s.endAs(Ending::Done);
            } else if (lua_touserdata(L, -1) != &gFailedSentinel) {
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
//
// Every metamethod of a registered type has three upvalues: the TypeInfo, its members by
// name, and the type's metatable; a method closure has the TypeInfo, the method's index and
// the metatable. A member is a method closure or, for a property, a PropertySlot: what a
// read or a write of it does. Reads and writes of plain fields are served from the slot at
// once (a lookup and a load or store at the cached offset, no string made); everything
// else, errors included, takes the guarded path through the host.

constexpr int kTypeUp = 1, kMembersUp = 2, kMethodIndexUp = 2, kMetaUp = 3;

const host::TypeInfo& upType(lua_State* L) {
    return *static_cast<const host::TypeInfo*>(lua_touserdata(L, lua_upvalueindex(kTypeUp)));
}

enum class FieldRead : uint8_t { Host, Int32, Byte };
// Scroll: an assignment scrolls the view by the difference, through the type's Scroll method.
enum class FieldWrite : uint8_t { Host, Int32, Byte, Scroll };

struct PropertySlot {
    const host::PropertyInfo* info;
    const void* meta;  // the type's metatable (tables do not move)
    FieldRead read;
    FieldWrite write;
    bool checked;  // written values are checked first (surface_rules.h)
    int32_t offset;
};

// The properties whose assignment scrolls, and the method they scroll by.
constexpr const char* kScrollProperties[] = {"ScrollX", "ScrollY"};
constexpr const char* kScrollMethod = "Scroll";

// 0 for ScrollX, 1 for ScrollY, -1 for a property that does not scroll.
int scrollAxis(const host::TypeInfo& t, const host::PropertyInfo& p) {
    const host::MethodInfo* m = t.method(kScrollMethod);
    if (p.type != ValueType::Integer || m == nullptr || !m->parsed || m->parameters.size() != 2 ||
        m->parameters[0].type != ValueType::Integer || m->parameters[1].type != ValueType::Integer) {
        return -1;
    }
    for (int axis = 0; axis < 2; ++axis) {
        if (p.name == kScrollProperties[axis]) return axis;
    }
    return -1;
}

PropertySlot slotFor(const host::TypeInfo& t, const host::PropertyInfo& p, const void* meta) {
    PropertySlot slot{&p, meta, FieldRead::Host, FieldWrite::Host, hasRule(p.name), p.param};
    const int32_t width = p.type == ValueType::Boolean ? 1 : 4;
    const bool plain = (p.type == ValueType::Integer || p.type == ValueType::Boolean) && p.param >= 0 &&
                       p.param <= t.dataSize - width;
    const FieldRead read = p.type == ValueType::Integer ? FieldRead::Int32 : FieldRead::Byte;
    const FieldWrite write = p.type == ValueType::Integer ? FieldWrite::Int32 : FieldWrite::Byte;
    if (plain && p.directGet) slot.read = read;
    if (scrollAxis(t, p) >= 0) {
        slot.write = FieldWrite::Scroll;
    } else if (plain && p.directSet && !slot.checked) {
        slot.write = write;
    }
    return slot;
}

// The object at index 1 when it is a live object of the slot's type, or null. Raises
// nothing; leaves one value on the stack.
Handle* selfHere(lua_State* L, const PropertySlot& slot) {
    if (!lua_getmetatable(L, 1)) lua_pushnil(L);
    if (lua_topointer(L, -1) != slot.meta) return nullptr;
    auto* h = static_cast<Handle*>(lua_touserdata(L, 1));  // null for a table given the metatable
    return h != nullptr && h->data != nullptr ? h : nullptr;
}

Handle& selfOf(lua_State* L, const host::TypeInfo& t, std::string_view member) {
    Handle* h = nullptr;
    if (lua_getmetatable(L, 1)) {
        if (lua_rawequal(L, -1, lua_upvalueindex(kMetaUp))) h = static_cast<Handle*>(lua_touserdata(L, 1));
        lua_pop(L, 1);
    }
    if (h == nullptr) {
        const std::string m(member);
        throw ScriptError(t.name + "." + m + " must be called on a " + t.name + " (obj:" + m + "(...)), not on " +
                          luaTypeOf(L, 1));
    }
    if (h->ref == nullptr) throw ScriptError(t.name + "." + std::string(member) + ": the " + t.name + " is gone");
    return *h;
}

// The names a script may read (properties, methods, events) or assign (properties, events).
std::vector<std::string_view> memberNames(const host::TypeInfo& t, bool readable) {
    std::vector<std::string_view> names;
    for (const host::PropertyInfo& p : t.properties) names.emplace_back(p.name);
    if (readable) {
        for (const host::MethodInfo& m : t.methods) names.emplace_back(m.name);
    }
    if (t.isControl) {
        for (const host::EventInfo& e : t.events) names.emplace_back(e.name);
    }
    return names;
}

// What an argument's error names: "Type.Method argument N (name)".
struct ArgumentWhere {
    const host::TypeInfo& type;
    const host::MethodInfo& method;
    size_t index;
};
std::string textOf(const ArgumentWhere& w) {
    return w.type.name + "." + w.method.name + " argument " + std::to_string(w.index + 1) + " (" +
           w.method.parameters[w.index].name + ")";
}

// Calls a module routine of the object and pushes its result.
void callMethod(lua_State* L, Scene::State& s, const host::TypeInfo& t, HostRef object, const host::MethodInfo& m,
                const std::vector<Value>& args) {
    checkStart(s, t.isControl);
    Value result;
    {
        ModuleCall call(s);
        try {
            result = s.host.call(object, m.name, args);
        } catch (const CallError& e) {
            throw ScriptError(std::string(e.what()) + " (" + m.declaration + ")");
        }
    }
    // A reference result is the caller's: it passes to the userdata, even if the scene ends.
    pushValue(L, result, true);
    checkEnd(s);
}

int methodCallImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    const host::TypeInfo& t = upType(L);
    const host::MethodInfo& m = t.methods[static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(kMethodIndexUp)))];
    Handle& self = selfOf(L, t, m.name);
    if (!m.parsed) {
        throw ScriptError(t.name + "." + m.name + " cannot be called: its declaration cannot be read (" +
                          m.declaration + ")");
    }
    const int given = lua_gettop(L) - 1;
    if (given != static_cast<int>(m.parameters.size())) {
        throw ScriptError(t.name + "." + m.name + " takes " + std::to_string(m.parameters.size()) + " argument(s), got " +
                          std::to_string(given) + " (" + m.declaration + ")");
    }
    std::vector<Value> args;
    args.reserve(m.parameters.size());
    for (size_t i = 0; i < m.parameters.size(); ++i) {
        args.push_back(valueAt(L, static_cast<int>(i) + 2, m.parameters[i].type, ArgumentWhere{t, m, i}));
    }
    callMethod(L, s, t, self.ref, m, args);
    return 1;
}
GUARDED(methodCall)

// A value written to a property, with spritehost's own part: assigning a scroll offset
// scrolls by the difference, and values the module would not take as given are refused.
void setProperty(lua_State* L, Scene::State& s, const host::TypeInfo& t, HostRef object, const PropertySlot& slot,
                 const Value& v) {
    const host::PropertyInfo& p = *slot.info;
    if (slot.write == FieldWrite::Scroll) {
        int32_t current = 0;
        {
            ModuleCall call(s);
            current = s.host.get(object, p.name).integer;
        }
        // The difference wraps as the offsets do: the offset ends at the value given.
        const auto d = static_cast<int32_t>(static_cast<uint32_t>(v.integer) - static_cast<uint32_t>(current));
        if (d == 0) return;
        const bool x = scrollAxis(t, p) == 0;
        const int top = lua_gettop(L);
        callMethod(L, s, t, object, *t.method(kScrollMethod), {Value::of(x ? d : 0), Value::of(x ? 0 : d)});
        lua_settop(L, top);
        return;
    }
    if (slot.checked && v.type == ValueType::Integer) checkProperty(s.host, object, t, p, v.integer);
    ModuleCall call(s);
    try {
        s.host.set(object, p.name, v);
    } catch (const CallError& e) {
        throw ScriptError(e.what());
    }
}

// __index of an object, the guarded path: property through the host, method, or
// (controls) the handler of an event.
int objectIndexImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    const host::TypeInfo& t = upType(L);
    if (lua_type(L, 2) != LUA_TSTRING) throw ScriptError(t.name + " has members by name only");
    const std::string_view key = lua_tostring(L, 2);  // the key on the stack keeps it
    lua_pushvalue(L, 2);
    const int member = lua_rawget(L, lua_upvalueindex(kMembersUp));
    if (member == LUA_TFUNCTION) return 1;  // a method
    Handle& self = selfOf(L, t, key);
    if (member == LUA_TUSERDATA) {
        const host::PropertyInfo& p = *static_cast<const PropertySlot*>(lua_touserdata(L, -1))->info;
        Value v;
        {
            ModuleCall call(s);
            try {
                v = s.host.get(self.ref, p.name);
            } catch (const CallError& e) {
                throw ScriptError(e.what());
            }
        }
        pushValue(L, v, false);
        return 1;
    }
    if (t.isControl && t.event(std::string(key)) != nullptr) {
        lua_rawgetp(L, LUA_REGISTRYINDEX, &gHandlersKey);
        if (lua_rawgetp(L, -1, self.ref) != LUA_TTABLE) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        return 1;
    }
    throw ScriptError(t.name + " has no member " + std::string(key) + didYouMean(key, memberNames(t, true)));
}

// __index: a method, or a field read at its offset; anything else the guarded path.
int objectIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    const int member = lua_rawget(L, lua_upvalueindex(kMembersUp));
    if (member == LUA_TFUNCTION) return 1;
    if (member == LUA_TUSERDATA) {
        const auto& slot = *static_cast<const PropertySlot*>(lua_touserdata(L, -1));
        if (slot.read != FieldRead::Host) {
            if (const Handle* self = selfHere(L, slot)) {
                const uint8_t* field = self->data + slot.offset;
                if (slot.read == FieldRead::Int32) {
                    int32_t v;
                    std::memcpy(&v, field, sizeof v);
                    lua_pushinteger(L, v);
                } else {
                    lua_pushboolean(L, *field != 0);
                }
                return 1;
            }
        }
    }
    lua_settop(L, 2);
    return guarded(L, objectIndexImpl);
}

void setEventHandler(lua_State* L, Scene::State& s, HostRef control, const host::TypeInfo& t,
                     const host::EventInfo& e, int valueIndex) {
    const bool on = lua_isfunction(L, valueIndex);
    if (!on && !lua_isnil(L, valueIndex)) {
        throw ScriptError(t.name + "." + e.name + " takes a function (or nil), got " + luaTypeOf(L, valueIndex));
    }
    lua_rawgetp(L, LUA_REGISTRYINDEX, &gHandlersKey);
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

// __newindex of an object, the guarded path.
int objectNewIndexImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    const host::TypeInfo& t = upType(L);
    if (lua_type(L, 2) != LUA_TSTRING) throw ScriptError(t.name + " has members by name only");
    const std::string_view key = lua_tostring(L, 2);  // the key on the stack keeps it
    Handle& self = selfOf(L, t, key);
    if (t.isControl && lua_isfunction(L, 3)) {
        if (const host::EventInfo* e = t.event(std::string(key))) {
            setEventHandler(L, s, self.ref, t, *e, 3);
            return 0;
        }
    }
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(kMembersUp)) == LUA_TUSERDATA) {
        const auto& slot = *static_cast<const PropertySlot*>(lua_touserdata(L, -1));
        setProperty(L, s, t, self.ref, slot, valueAt(L, 3, slot.info->type, Where{t.name, slot.info->name}));
        return 0;
    }
    if (t.isControl) {
        if (const host::EventInfo* e = t.event(std::string(key))) {
            setEventHandler(L, s, self.ref, t, *e, 3);
            return 0;
        }
    }
    throw ScriptError(t.name + " has no property " + std::string(key) + didYouMean(key, memberNames(t, false)));
}

// __newindex: a field stored at its offset; anything else the guarded path.
int objectNewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(kMembersUp)) == LUA_TUSERDATA) {
        const auto& slot = *static_cast<const PropertySlot*>(lua_touserdata(L, -1));
        if (slot.write == FieldWrite::Int32 || slot.write == FieldWrite::Byte) {
            if (Handle* self = selfHere(L, slot)) {
                uint8_t* field = self->data + slot.offset;
                int32_t v = 0;
                if (slot.write == FieldWrite::Int32) {
                    if (roundedInt32(L, 3, v)) {
                        std::memcpy(field, &v, sizeof v);
                        return 0;
                    }
                } else if (lua_isboolean(L, 3)) {
                    *field = lua_toboolean(L, 3) ? 1 : 0;
                    return 0;
                }
            }
        }
    }
    lua_settop(L, 3);
    return guarded(L, objectNewIndexImpl);
}

const luaL_Reg kObjectMetamethods[] = {{"__index", objectIndex},
                                       {"__newindex", objectNewIndex},
                                       {"__gc", handleGc},
                                       {"__tostring", handleToString},
                                       {nullptr, nullptr}};

void makeTypeMetatable(lua_State* L, const host::TypeInfo& t) {
    luaL_newmetatable(L, typeMeta(t.name).c_str());
    const int meta = lua_gettop(L);
    lua_pushstring(L, t.name.c_str());
    lua_setfield(L, meta, "__name");
    addObjectMetatable(L, meta);
    lua_pushlightuserdata(L, const_cast<host::TypeInfo*>(&t));
    lua_newtable(L);  // the members by name: properties first, so a method of the same name wins
    for (const host::PropertyInfo& p : t.properties) {
        auto* slot = static_cast<PropertySlot*>(lua_newuserdatauv(L, sizeof(PropertySlot), 0));
        *slot = slotFor(t, p, lua_topointer(L, meta));
        lua_setfield(L, -2, p.name.c_str());
    }
    for (size_t i = 0; i < t.methods.size(); ++i) {
        const host::MethodInfo& m = t.methods[i];
        if (m.name.empty()) continue;
        lua_pushlightuserdata(L, const_cast<host::TypeInfo*>(&t));
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_pushvalue(L, meta);
        lua_pushcclosure(L, methodCall, 3);
        lua_setfield(L, -2, m.name.c_str());
    }
    lua_pushvalue(L, meta);
    luaL_setfuncs(L, kObjectMetamethods, 3);
    lua_settop(L, meta - 1);
}

// Controls -------------------------------------------------------------------------------

// The fields of window:<Control>{...} besides the control's properties and events.
constexpr const char* kPlaceFields[] = {"left", "top", "width", "height"};

// Every key of the table at index 2 is a place field, a property or an event of t.
void checkControlFields(lua_State* L, const host::TypeInfo& t, const std::string& what) {
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TSTRING) throw ScriptError(what + ": fields are named");
        const std::string key = lua_tostring(L, -1);
        bool known = t.property(key) != nullptr || t.event(key) != nullptr;
        for (const char* f : kPlaceFields) known = known || key == f;
        if (!known) {
            std::vector<std::string_view> names(std::begin(kPlaceFields), std::end(kPlaceFields));
            for (std::string_view n : memberNames(t, false)) names.push_back(n);
            throw ScriptError(what + ": " + t.name + " has no property or event " + key + didYouMean(key, names));
        }
    }
}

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
    checkControlFields(L, t, what);
    Placement place;
    place.left = optionalField(L, 2, "left", 0, what);
    place.top = optionalField(L, 2, "top", 0, what);
    place.width = optionalField(L, 2, "width", t.defaultWidth, what);
    place.height = optionalField(L, 2, "height", t.defaultHeight, what);
    int32_t depth = placedDepth();
    if (t.property(kDepthProperty) != nullptr) depth = optionalField(L, 2, kDepthProperty, depth, what);
    checkPlacement(place, depth, what);

    // Every event gets the runner's handler while the control opens, since what the
    // control sets up at opening may depend on it (a collision set); those the script
    // has not given are cleared right after, and come back when it assigns them.
    std::map<std::string, host::EventHandler> handlers;
    for (const host::EventInfo& e : t.events) {
        if (e.parsed) handlers[e.name] = handlerFor(s, e);
    }
    checkStart(s, false);
    HostRef control = nullptr;
    {
        ModuleCall call(s);
        try {
            control = s.host.addControl(*wh->window, t.name, place.left, place.top, place.width, place.height, handlers);
        } catch (const CallError& e) {
            throw ScriptError(what + ": " + e.what());
        }
    }
    s.controls.push_back(control);
    pushObject(L, control, false);
    const int obj = lua_gettop(L);
    for (const host::EventInfo& e : t.events) {
        if (!e.parsed) continue;
        rawField(L, 2, e.name.c_str());
        setEventHandler(L, s, control, t, e, lua_gettop(L));
        lua_pop(L, 1);
    }
    // spritehost's starting settings where the table gives none, then the fields, in the
    // order the control lists them.
    for (const PlacedDefault& d : placedDefaults()) {
        const host::PropertyInfo* p = t.property(d.property);
        if (p == nullptr) continue;
        const bool given = rawField(L, 2, d.property) != LUA_TNIL;
        lua_pop(L, 1);
        if (given) continue;
        const Value v = p->type == ValueType::Boolean ? Value::boolean(d.value != 0) : Value::of(d.value);
        setProperty(L, s, t, control, slotFor(t, *p, nullptr), v);
    }
    for (const host::PropertyInfo& p : t.properties) {
        rawField(L, 2, p.name.c_str());
        if (!lua_isnil(L, -1)) {
            setProperty(L, s, t, control, slotFor(t, p, nullptr), valueAt(L, -1, p.type, Where{t.name, p.name}));
        }
        lua_pop(L, 1);
    }
    lua_settop(L, obj);
    checkEnd(s);
    return 1;
}
GUARDED(addControl)

}  // namespace

int luaopen_registered(lua_State* L) {
    lua_newtable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &gHandlersKey);
    for (const host::TypeInfo& t : stateOf(L).host.types()) makeTypeMetatable(L, t);
    return 0;
}

void pushControlConstructor(lua_State* L, const host::TypeInfo& control) {
    lua_pushlightuserdata(L, const_cast<host::TypeInfo*>(&control));
    lua_pushcclosure(L, addControl, 1);
}

}  // namespace runner
