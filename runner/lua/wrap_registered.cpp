// The generic binding: every type the module registers, built from its TypeInfo alone.
//
// Properties are fields (plain ones read and written at their offset, the others through
// Host::get/set), methods are closures over Host::call; a control also has its events, as
// Lua handlers kept per control, and its constructor on a window (window:<Control>{...}).
// spritehost's own part, in surface_rules.h and here: a placed control's starting
// settings, the places and depths it refuses, scroll offsets assigned as scrolls,
// positions that keep the script's fractions (Handle::kept), NewSprite's table of
// properties, closed sprites that refuse writes, the group pairs that raise Collision, and
// tiles repainted once a PaintTile handler comes after they were painted without one.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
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

// The event the tile plane raises for each tile it paints, and the method that repaints one.
constexpr const char* kTileEvent = "PaintTile";
// PaintTile events raised so far (repaintTiles asks whether one came).
long gTilesPainted = 0;

// A property the host reads or writes at its offset in the instance data.
bool plainField(const host::TypeInfo& t, const host::PropertyInfo& p) {
    const int32_t width = p.type == ValueType::Boolean ? 1 : 4;
    return (p.type == ValueType::Integer || p.type == ValueType::Boolean) && p.param >= 0 && p.param <= t.dataSize - width;
}

// Group pairs ----------------------------------------------------------------------------
//
// A surface's CollisionPairs: the pairs of groups whose sprites raise Collision. The
// module's pass runs as it always does; a pair it finds touching whose groups (as the
// two sprites have them when it is raised) are not listed is passed over before anything
// of the scene sees it, as if the handler had returned at once. Without a list every pair
// the module finds is raised.

// The registry key of each control's list, a GroupPairs userdata by control.
char gPairsKey;

struct GroupPairs {
    std::vector<uint64_t> keys;  // sorted; the smaller group in the high half
    int32_t groupOffset;         // a sprite's Group in its instance data
};

uint64_t pairKey(int32_t a, int32_t b) {
    if (b < a) std::swap(a, b);
    return uint64_t{static_cast<uint32_t>(a)} << 32 | static_cast<uint32_t>(b);
}

int groupPairsGc(lua_State* L) {
    static_cast<GroupPairs*>(lua_touserdata(L, 1))->~GroupPairs();
    return 0;
}

// Whether a Collision of the two sprites in args reaches the scene.
bool pairRaises(Scene::State& s, HostRef control, const std::vector<Value>& args) {
    if (!s.collisionPairsMade) return true;  // no control has a table of pairs
    lua_State* L = s.L;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &gPairsKey);
    const auto* pairs = lua_rawgetp(L, -1, control) == LUA_TUSERDATA ? static_cast<GroupPairs*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 2);
    if (pairs == nullptr || args.size() != 2) return true;
    int32_t group[2];
    for (int i = 0; i < 2; ++i) {
        const uint8_t* data = args[i].ref != nullptr ? s.host.instanceData(args[i].ref) : nullptr;
        if (data == nullptr) return true;
        std::memcpy(&group[i], data + pairs->groupOffset, sizeof group[i]);
    }
    return std::binary_search(pairs->keys.begin(), pairs->keys.end(), pairKey(group[0], group[1]));
}

void pushCollisionPairs(lua_State* L, HostRef control) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &gPairsKey);
    if (lua_rawgetp(L, -1, control) != LUA_TUSERDATA) {
        lua_pushnil(L);
        return;
    }
    const auto& pairs = *static_cast<GroupPairs*>(lua_touserdata(L, -1));
    lua_createtable(L, static_cast<int>(pairs.keys.size()), 0);
    for (size_t i = 0; i < pairs.keys.size(); ++i) {
        lua_createtable(L, 2, 0);
        lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(pairs.keys[i] >> 32)));
        lua_rawseti(L, -2, 1);
        lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(pairs.keys[i])));
        lua_rawseti(L, -2, 2);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
}

// control.CollisionPairs = {{a, b}, ...} or nil; what names it in errors.
void setCollisionPairs(lua_State* L, HostRef control, int index, const std::string& what) {
    index = lua_absindex(L, index);
    const std::string usage = " (a list of pairs of groups, {{1, 2}, {2, 3}}, or nil for every pair)";
    GroupPairs made{{}, -1};
    if (!lua_isnil(L, index)) {
        if (!lua_istable(L, index)) throw ScriptError(what + " expects a list of pairs, got " + luaTypeOf(L, index) + usage);
        for (const host::TypeInfo& t : stateOf(L).host.types()) {
            const host::PropertyInfo* p = t.name == kSpriteType ? t.property(kGroupProperty) : nullptr;
            if (p != nullptr && p->directGet && plainField(t, *p) && p->type == ValueType::Integer) made.groupOffset = p->param;
        }
        if (made.groupOffset < 0) throw ScriptError(what + ": the sprites have no Group to read");
        const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, index));
        for (lua_Integer i = 1; i <= n; ++i) {
            const std::string entry = what + " entry " + std::to_string(i);
            if (lua_rawgeti(L, index, i) != LUA_TTABLE || lua_rawlen(L, -1) != 2) {
                throw ScriptError(entry + " must be a pair of groups {a, b}, got " + luaTypeOf(L, -1) + usage);
            }
            int32_t g[2];
            for (int k = 0; k < 2; ++k) {
                lua_rawgeti(L, -1, k + 1);
                g[k] = int32At(L, -1, entry);
                lua_pop(L, 1);
                if (g[k] == 0) throw ScriptError(entry + ": group 0 takes no part in collisions");
            }
            lua_pop(L, 1);
            made.keys.push_back(pairKey(g[0], g[1]));
        }
        std::sort(made.keys.begin(), made.keys.end());
        made.keys.erase(std::unique(made.keys.begin(), made.keys.end()), made.keys.end());
    }
    lua_rawgetp(L, LUA_REGISTRYINDEX, &gPairsKey);
    if (made.groupOffset < 0) {
        lua_pushnil(L);
    } else {
        auto* pairs = static_cast<GroupPairs*>(lua_newuserdatauv(L, sizeof(GroupPairs), 0));
        new (pairs) GroupPairs(std::move(made));
        stateOf(L).collisionPairsMade = true;
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, groupPairsGc);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
    }
    lua_rawsetp(L, -2, control);
    lua_pop(L, 1);
}

// Events ---------------------------------------------------------------------------------

std::string handOver(lua_State* L);  // promoted fields, below

// The handler last looked up, kept between events: a collision pass raises thousands of
// events on one control, each of which would look its handler up in the control's table.
// Only setEventHandler changes a handler table (the registry is out of the script's
// reach), and it drops what is kept, so the handler kept is the one the table holds; it
// stays in the registry's array part (a slot made once per state), and nothing else is
// kept alive by it.
struct KeptHandler {
    lua_State* L = nullptr;
    int slot = LUA_NOREF;
    HostRef control = nullptr;
    const host::EventInfo* event = nullptr;
};
KeptHandler gKeptHandler;

void makeHandlerSlot(lua_State* L) {
    lua_pushboolean(L, 0);
    gKeptHandler = KeptHandler{stateOf(L).L, luaL_ref(L, LUA_REGISTRYINDEX), nullptr, nullptr};
}

// Drops the handler kept (a handler is set or cleared, from any thread of the state).
void dropKeptHandler(lua_State* L) {
    if (gKeptHandler.L != stateOf(L).L || gKeptHandler.event == nullptr) return;
    gKeptHandler.control = nullptr;
    gKeptHandler.event = nullptr;
    lua_pushboolean(L, 0);
    lua_rawseti(L, LUA_REGISTRYINDEX, gKeptHandler.slot);
}

// Pushes the control's handler of the event (nil for none); L is the state's main thread.
void pushHandler(lua_State* L, HostRef control, const host::EventInfo& e) {
    KeptHandler& k = gKeptHandler;
    if (k.L == L && k.control == control && k.event == &e) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, k.slot);
        return;
    }
    const int top = lua_gettop(L);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &gHandlersKey);
    lua_rawgetp(L, -1, control);
    if (lua_istable(L, -1)) lua_getfield(L, -1, e.name.c_str());
    lua_replace(L, top + 1);
    lua_settop(L, top + 1);
    if (k.L == L) {
        lua_pushvalue(L, -1);
        lua_rawseti(L, LUA_REGISTRYINDEX, k.slot);
        k.control = control;
        k.event = &e;
    }
}

// Every event the module raises on a control: the scene does its part (frames counted and
// presented) and the script's handler, if any, runs as a protected call. An error in it
// ends the scene; the module sees a handler that returned.
void dispatchEvent(Scene::State& s, const host::EventInfo& e, HostRef control, const std::vector<Value>& args) {
    if (e.name == kTileEvent) ++gTilesPainted;
    if (e.name == kCollisionEvent && !pairRaises(s, control, args)) return;
    if (!s.eventBegins(e.name, control, args)) return;
    lua_State* L = s.L;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, messageHandler);
    pushHandler(L, control, e);
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, top + 2);  // the copy at top + 2 stays, to name the handler
        pushValues(L, control, args);
        std::vector<HostRef> lent;
        for (const Value& v : args) {
            if (v.type == ValueType::Graphics && v.ref != nullptr) lent.push_back(v.ref);
        }
        const int status = lua_pcall(L, static_cast<int>(args.size()) + 1, 0, top + 1);
        // What the handler left in promoted fields reaches the module before it goes on.
        const std::string refused = handOver(L);
        if (status == LUA_OK && !refused.empty()) {
            lua_Debug ar;
            lua_pushvalue(L, top + 2);
            lua_getinfo(L, ">S", &ar);
            s.fail(std::string(ar.short_src) + ":" + std::to_string(ar.linedefined) + ": " + refused +
                   " (assigned in the " + e.name + " handler)");
        }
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

constexpr int kTypeUp = 1, kMembersUp = 2, kMethodIndexUp = 2, kMetaUp = 3, kFastUp = 4;

const host::TypeInfo& upType(lua_State* L) {
    return *static_cast<const host::TypeInfo*>(lua_touserdata(L, lua_upvalueindex(kTypeUp)));
}

// Routine: an Integer property of an object (not a control) read through its getter
// routine, which the binding calls itself (a sprite's ScreenX).
enum class FieldRead : uint8_t { Host, Int32, Byte, Routine };
// Scroll: an assignment scrolls the view by the difference, through the type's Scroll method.
// Routine: an Integer property of an object (not a control) written through its setter
// routine, which the binding calls itself (a sprite's ScreenX, Priority).
enum class FieldWrite : uint8_t { Host, Int32, Byte, Scroll, Routine };

struct PropertySlot {
    const host::PropertyInfo* info;
    const void* meta;  // the type's metatable (tables do not move)
    FieldRead read;
    FieldWrite write;
    bool checked;  // written values are checked first (surface_rules.h)
    int8_t kept;   // the Handle::kept the property reads and writes, or -1 (surface_rules.h)
    int32_t offset;
    int32_t keptOffset;  // the plain field whose whole pixel the kept number stands beside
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
    PropertySlot slot{&p, meta, FieldRead::Host, FieldWrite::Host, hasRule(p.name), -1, p.param, -1};
    const bool plain = plainField(t, p);
    if (p.type == ValueType::Integer && keptIndex(p.name) >= 0) {
        const host::PropertyInfo* field = t.property(keptField(p.name));
        if (field != nullptr && field->type == ValueType::Integer && field->directGet && plainField(t, *field)) {
            slot.kept = static_cast<int8_t>(keptIndex(p.name));
            slot.keptOffset = field->param;
        }
    }
    const FieldRead read = p.type == ValueType::Integer ? FieldRead::Int32 : FieldRead::Byte;
    const FieldWrite write = p.type == ValueType::Integer ? FieldWrite::Int32 : FieldWrite::Byte;
    if (plain && p.directGet) {
        slot.read = read;
    } else if (p.type == ValueType::Integer && !p.directGet && p.getter != nullptr && !t.isControl) {
        slot.read = FieldRead::Routine;
    }
    if (scrollAxis(t, p) >= 0) {
        slot.write = FieldWrite::Scroll;
    } else if (plain && p.directSet && !slot.checked) {
        slot.write = write;
    } else if (p.type == ValueType::Integer && !p.directSet && p.setter != nullptr && !slot.checked && !t.isControl) {
        slot.write = FieldWrite::Routine;
    }
    return slot;
}

Handle& selfOf(lua_State* L, const host::TypeInfo& t, std::string_view member) {
    Handle* h = nullptr;
    if (lua_getmetatable(L, 1)) {
        if (lua_rawequal(L, -1, lua_upvalueindex(kMetaUp))) h = handleOfTable(L, 1);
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

int32_t fieldOf(const Handle& h, int32_t offset) {
    int32_t v;
    std::memcpy(&v, h.data + offset, sizeof v);
    return v;
}

// Keeps the number at index beside the whole pixel at the module was given: a float is
// read back as given while the module's field still holds at; an integer needs no keeping.
void keepNumber(Kept& k, lua_State* L, int index, int32_t at) {
    if (lua_isinteger(L, index)) {
        k.valid = false;
        return;
    }
    const double given = lua_tonumber(L, index);
    k = Kept{at, given - std::floor(given + 0.5), true};
}

// Pushes a position the module holds as value, with the fraction kept beside it when the
// field it stands for (X for ScreenX) still holds the pixel the script's number gave.
void pushPosition(lua_State* L, const Handle& h, const PropertySlot& slot, int32_t value) {
    const Kept& k = h.kept[slot.kept];
    if (k.valid && h.data != nullptr && fieldOf(h, slot.keptOffset) == k.at) {
        lua_pushnumber(L, static_cast<double>(value) + k.frac);
    } else {
        lua_pushinteger(L, value);
    }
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

// Promoted fields -----------------------------------------------------------------------
//
// A sprite's X and Y sit in its object table from the script's first use of them until the
// binding next hands control to the module; meanwhile Lua reads and writes them as fields
// of any table, without calling the binding (a loop of s.X = s.X + 1 runs as one on a
// plain table). Before every module routine the binding calls, and after every handler
// the module called returns, handOver gives them to the module (checked as an assignment
// is, the nearest pixel stored, the number kept) and takes them out of the table, so that
// the next use goes through the binding again and finds what the module holds. A value
// that is no position then is an error, named at that call.

// The registry key of the list of object tables with promoted fields.
char gPromotedKey;
// Hand-overs so far: the epoch of a Handle's count of uses.
uint32_t gEpoch = 1;
// Objects promoted since the last hand-over (which, when there are none, has nothing to do).
uint32_t gPromotions = 0;
// Uses of one object's fields through the binding, between two hand-overs, after which its
// field is promoted. Promoting and handing over cost about four calls of the binding, so
// a frame that moves each sprite once by its X and Y is left as it is, and a loop that
// uses one sprite's field over and over is promoted at once.
constexpr uint32_t kPromoteAfter = 4;

bool promotable(const PropertySlot& slot) {
    return slot.kept >= 0 && slot.read == FieldRead::Int32 && slot.write == FieldWrite::Int32;
}

// Counts a use of the object's fields through the binding; true once promoting pays.
bool promoteNow(Handle& h) {
    if (h.epoch != gEpoch) {
        h.epoch = gEpoch;
        h.uses = 0;
    }
    return ++h.uses >= kPromoteAfter;
}

// Puts the value on top of the stack into the object table at index 1, under the key at
// index 2; leaves the value where it was.
void promote(lua_State* L, Handle& self, const PropertySlot& slot) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    if (self.promoted == 0) {  // read after the store: a collection it caused may have listed it
        ++gPromotions;
        lua_rawgetp(L, LUA_REGISTRYINDEX, &gPromotedKey);
        lua_pushvalue(L, 1);
        lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
        lua_pop(L, 1);
    }
    self.promoted = static_cast<uint8_t>(self.promoted | 1u << slot.kept);
    self.promotedSlot[slot.kept] = &slot;
}

// Hands every promoted field to the module and takes it out of its table; returns "" or
// the text of the first value refused.
std::string handOver(lua_State* L) {
    ++gEpoch;
    if (gPromotions == 0) return "";
    gPromotions = 0;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &gPromotedKey);
    const int list = lua_gettop(L);
    const auto n = static_cast<lua_Integer>(lua_rawlen(L, list));
    std::string refused;
    for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L, list, i);
        const int object = lua_gettop(L);
        Handle* h = handleOfTable(L, object);
        for (int k = 0; h != nullptr && k < 2; ++k) {
            if ((h->promoted & 1u << k) == 0) continue;
            const auto& slot = *static_cast<const PropertySlot*>(h->promotedSlot[k]);
            lua_pushstring(L, slot.info->name.c_str());
            lua_pushvalue(L, -1);
            lua_rawget(L, object);
            int32_t v = 0;
            if (pixelOf(L, -1, v)) {
                if (h->data != nullptr) {
                    std::memcpy(h->data + slot.offset, &v, sizeof v);
                    keepNumber(h->kept[k], L, lua_gettop(L), v);
                }
            } else if (refused.empty()) {
                const auto* t = static_cast<const host::TypeInfo*>(h->type);
                refused = pixelError(L, lua_gettop(L), (t != nullptr ? t->name + "." : "") + slot.info->name);
            }
            lua_pop(L, 1);
            lua_pushnil(L);
            lua_rawset(L, object);
        }
        if (h != nullptr) h->promoted = 0;
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_rawseti(L, list, i);
    }
    lua_pop(L, 1);
    return refused;
}

// Before a module routine: the promoted fields handed over, or the error of one refused.
void handOverOrRaise(lua_State* L) {
    const std::string refused = handOver(L);
    if (!refused.empty()) throw ScriptError(refused + " (assigned since the last call into the module)");
}

// Calls a module routine of the object and pushes its result.
void callMethod(lua_State* L, Scene::State& s, const host::TypeInfo& t, HostRef object, const host::MethodInfo& m,
                const std::vector<Value>& args) {
    handOverOrRaise(L);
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

// A value written to a property, with spritehost's own part: assigning a scroll offset
// scrolls by the difference, values the module would not take as given are refused, and
// a position keeps the number at index (0: none) beside the pixel the module was given.
void setProperty(lua_State* L, Scene::State& s, const host::TypeInfo& t, Handle& self, const PropertySlot& slot,
                 const Value& v, int index) {
    handOverOrRaise(L);
    const host::PropertyInfo& p = *slot.info;
    const HostRef object = self.ref;
    if (slot.write == FieldWrite::Scroll) {
        int32_t current = 0;
        {
            ModuleCall call(s);
            current = s.host.get(object, p.name).integer;
        }
        // The difference wraps as the offsets do: the offset ends at the value given.
        const auto d = static_cast<int32_t>(static_cast<uint32_t>(v.integer) - static_cast<uint32_t>(current));
        if (d != 0) {
            const bool x = scrollAxis(t, p) == 0;
            const int top = lua_gettop(L);
            callMethod(L, s, t, object, *t.method(kScrollMethod), {Value::of(x ? d : 0), Value::of(x ? 0 : d)});
            lua_settop(L, top);
        }
        if (slot.kept >= 0 && index != 0) keepNumber(self.kept[slot.kept], L, index, v.integer);
        return;
    }
    if (slot.checked && v.type == ValueType::Integer) checkProperty(s.host, object, t, p, v.integer);
    // A setter is a module routine: once the scene ends it is not called, even if the script
    // caught the end (a control closed by then would take a reference it never gives back).
    if (!p.directSet) checkStart(s, t.isControl);
    {
        ModuleCall call(s);
        try {
            s.host.set(object, p.name, v);
        } catch (const CallError& e) {
            throw ScriptError(e.what());
        }
    }
    if (slot.kept >= 0 && index != 0 && self.data != nullptr) {
        keepNumber(self.kept[slot.kept], L, index, fieldOf(self, slot.keptOffset));
    }
}

// The value at index for the slot, checked as its assignment takes it.
Value slotValue(lua_State* L, int index, const host::TypeInfo& t, const PropertySlot& slot) {
    const Where where{t.name, slot.info->name};
    if (slot.kept >= 0) return Value::of(pixelAt(L, index, where));
    return valueAt(L, index, slot.info->type, where);
}

// The registered type of the object a method makes (NewSprite's Sprite), or null.
const host::TypeInfo* madeType(const Scene::State& s, const host::MethodInfo& m) {
    if (m.result != ValueType::Sprite) return nullptr;
    for (const host::TypeInfo& t : s.host.types()) {
        if (t.name == kSpriteType) return &t;
    }
    return nullptr;
}

// A property given in the table after a making method's arguments, checked before the call.
struct GivenProperty {
    const host::PropertyInfo* info;
    Value value;
    int index;  // the value on the stack, for the number a position keeps
};

// Values for the properties of the table at index, each checked as its assignment would
// be, in the order the type lists them.
std::vector<GivenProperty> givenProperties(lua_State* L, int index, const host::TypeInfo& made, const std::string& what) {
    std::vector<GivenProperty> given;
    if (lua_isnil(L, index)) return given;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TSTRING) throw ScriptError(what + ": the table's fields are named");
        const std::string key = lua_tostring(L, -1);
        if (made.property(key) == nullptr) {
            throw ScriptError(what + ": " + made.name + " has no property " + key + didYouMean(key, memberNames(made, false)));
        }
    }
    for (const host::PropertyInfo& p : made.properties) {
        if (rawField(L, index, p.name.c_str()) == LUA_TNIL) {
            lua_pop(L, 1);
            continue;
        }
        const Where where{made.name, p.name};
        const Value v = keptIndex(p.name) >= 0 && p.type == ValueType::Integer ? Value::of(pixelAt(L, -1, where))
                                                                                : valueAt(L, -1, p.type, where);
        given.push_back({&p, v, lua_gettop(L)});  // the value stays on the stack until the call is done
    }
    return given;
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
    const int want = static_cast<int>(m.parameters.size());
    // A method that makes a sprite takes a table of its properties after the arguments.
    const host::TypeInfo* made = madeType(s, m);
    const bool withTable = made != nullptr && given == want + 1 && (lua_istable(L, want + 2) || lua_isnil(L, want + 2));
    if (given != want && !withTable) {
        throw ScriptError(t.name + "." + m.name + " takes " + std::to_string(want) + " argument(s), got " +
                          std::to_string(given) + " (" + m.declaration + ")" +
                          (made != nullptr ? "; a table of the new " + made->name + "'s properties may follow them" : ""));
    }
    std::vector<Value> args;
    args.reserve(m.parameters.size());
    for (size_t i = 0; i < m.parameters.size(); ++i) {
        const host::Parameter& p = m.parameters[i];
        // A maker's arguments named as the made object's positions keep their fractions.
        const bool position = made != nullptr && p.type == ValueType::Integer && keptIndex(p.name) >= 0 &&
                              made->property(p.name) != nullptr;
        args.push_back(position ? Value::of(pixelAt(L, static_cast<int>(i) + 2, ArgumentWhere{t, m, i}))
                                : valueAt(L, static_cast<int>(i) + 2, p.type, ArgumentWhere{t, m, i}));
    }
    std::vector<GivenProperty> properties;
    if (withTable) properties = givenProperties(L, want + 2, *made, t.name + "." + m.name);
    callMethod(L, s, t, self.ref, m, args);
    const int result = lua_gettop(L);
    if (m.name == kCloseMethod && !t.isControl) self.closed = true;
    if (m.name == kAttachMethod) {
        for (int i = 0; i < want; ++i) {
            if (Handle* h = anyObjectAt(L, i + 2)) h->closed = false;
        }
    }
    Handle* sprite = made != nullptr ? anyObjectAt(L, result) : nullptr;
    if (sprite == nullptr || sprite->data == nullptr) return 1;
    for (size_t i = 0; i < m.parameters.size(); ++i) {
        const host::PropertyInfo* p = made->property(m.parameters[i].name);
        const int k = keptIndex(m.parameters[i].name);
        if (p != nullptr && k >= 0 && args[i].type == ValueType::Integer && p->directGet && plainField(*made, *p)) {
            keepNumber(sprite->kept[k], L, static_cast<int>(i) + 2, fieldOf(*sprite, p->param));
        }
    }
    for (const GivenProperty& g : properties) {
        const PropertySlot slot = slotFor(*made, *g.info, nullptr);
        setProperty(L, s, *made, *sprite, slot, g.value, g.index);
    }
    lua_settop(L, result);
    return 1;
}
GUARDED(methodCall)

// __index of an object, the guarded path: property through the host, method, or
// (controls) the handler of an event.
int objectIndexImpl(lua_State* L) {
    handOverOrRaise(L);  // also names a promoted field the script set to nil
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
        const auto& slot = *static_cast<const PropertySlot*>(lua_touserdata(L, -1));
        if (slot.kept >= 0 && v.type == ValueType::Integer) {
            pushPosition(L, self, slot, v.integer);
        } else {
            pushValue(L, v, false);
        }
        return 1;
    }
    if (t.isControl && key == kCollisionPairsField && t.event(kCollisionEvent) != nullptr) {
        pushCollisionPairs(L, self.ref);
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

// The fields a type's metamethods serve at once, found by the address of their interned
// key string (Lua keeps one string per short text, so a key given as "X" anywhere is the
// one the members table holds): no lookup by hash, no string made.
struct FastFields {
    static constexpr int kMost = 16;
    const host::TypeInfo* type;
    int count;
    const void* keys[kMost];
    const PropertySlot* slots[kMost];
};

// The fast fields of the metamethod under way (its upvalue, read once per call).
const FastFields& fastFields(lua_State* L) {
    return *static_cast<const FastFields*>(lua_touserdata(L, lua_upvalueindex(kFastUp)));
}

// The slot of the key at index 2 among the fast fields, or null.
const PropertySlot* fastSlot(lua_State* L, const FastFields& fast) {
    const void* key = lua_topointer(L, 2);  // a string's own address; null for numbers
    for (int i = 0; i < fast.count; ++i) {
        if (fast.keys[i] == key) return fast.slots[i];
    }
    return nullptr;
}

// The object at index 1 when it is a live object of the metamethods' type, or null. A
// userdata of another kind (the script may hand a metamethod anything) has another size
// or another type; a table has no userdata block.
Handle* fastSelf(lua_State* L, const FastFields& fast) {
    const void* table = lua_topointer(L, 1);
    Handle* h = cachedHandle(table);
    if (h == nullptr || h->table != table) {
        if (lua_type(L, 1) != LUA_TTABLE) return nullptr;
        if (lua_rawgetp(L, 1, &gHandleKey) != LUA_TUSERDATA) {
            lua_pop(L, 1);
            return nullptr;
        }
        h = static_cast<Handle*>(lua_touserdata(L, -1));
        const bool handle = lua_rawlen(L, -1) == sizeof(Handle);
        lua_pop(L, 1);
        if (!handle || h->table != table) return nullptr;  // a Handle copied into another table
        cacheHandle(table, h);
    }
    return h->type == fast.type && h->data != nullptr ? h : nullptr;
}

// __gc of an object table: its cache entry goes before its memory can serve another table
// (its Handle gives the reference back on its own).
int objectGc(lua_State* L) {
    const void* table = lua_topointer(L, 1);
    if (Handle* h = handleOfTable(L, 1); h != nullptr && h->table == table) {
        forgetObjectTable(table);
        h->table = nullptr;
    }
    return 0;
}

// An Integer read through its getter routine, as the guarded path reads it when nothing
// promoted waits to be handed over (its errors are named at this read). False: nothing
// was done, nothing pushed.
bool readThroughRoutine(lua_State* L, Handle& self, const PropertySlot& slot) {
    if (gPromotions != 0) return false;
    Scene::State& s = stateOf(L);
    ++gEpoch;  // a call into the module, as for handOver
    int32_t v = 0;
    bool done = false;
    {
        ModuleCall call(s);
        done = s.host.getInteger(self.ref, *slot.info, v);
    }
    if (!done) return false;
    if (slot.kept >= 0) {
        pushPosition(L, self, slot, v);
    } else {
        lua_pushinteger(L, v);
    }
    return true;
}

// __index: a field read at its offset, or a method; anything else the guarded path.
int objectIndex(lua_State* L) {
    const FastFields& fast = fastFields(L);
    const PropertySlot* slot = fastSlot(L, fast);
    if (slot != nullptr && slot->read == FieldRead::Routine) {
        Handle* self = fastSelf(L, fast);
        if (self != nullptr && readThroughRoutine(L, *self, *slot)) return 1;
        lua_settop(L, 2);
        return guarded(L, objectIndexImpl);
    }
    if (slot != nullptr && slot->read != FieldRead::Host) {
        Handle* self = fastSelf(L, fast);
        // A promoted field read here is one the script set to nil: the guarded path says so.
        if (self != nullptr && (slot->kept < 0 || (self->promoted & 1u << slot->kept) == 0)) {
            const uint8_t* field = self->data + slot->offset;
            if (slot->read == FieldRead::Int32) {
                int32_t v;
                std::memcpy(&v, field, sizeof v);
                if (slot->kept >= 0) {
                    pushPosition(L, *self, *slot, v);
                } else {
                    lua_pushinteger(L, v);
                }
            } else {
                lua_pushboolean(L, *field != 0);
            }
            if (promotable(*slot) && !self->closed && promoteNow(*self)) promote(L, *self, *slot);
            return 1;
        }
    } else if (slot == nullptr) {
        lua_pushvalue(L, 2);
        if (lua_rawget(L, lua_upvalueindex(kMembersUp)) == LUA_TFUNCTION) return 1;
    }
    lua_settop(L, 2);
    return guarded(L, objectIndexImpl);
}

// Tiles painted while a control had no PaintTile handler got only the backdrop; once a
// handler is set they are painted again through the control's PaintTile method, every
// tile that the tile buffer may hold (its left edge lies 0 to 128 pixels left of the view,
// and so for the top), row by row. The method paints nothing before the buffers exist
// (the first rebuild paints with the handler), which the first tile, the one at the view's
// corner, shows by raising no event: then nothing more is asked.
void repaintTiles(lua_State* L, Scene::State& s, const host::TypeInfo& t, HostRef control) {
    if (s.windowClosed || s.endingScript() || s.ended) return;  // nothing is shown any more
    handOverOrRaise(L);
    const host::MethodInfo* m = t.method(kTileEvent);
    const char* names[] = {"ScrollX", "ScrollY", "SurfaceWidth", "SurfaceHeight"};
    int64_t v[4] = {};
    for (int i = 0; i < 4; ++i) {
        const host::PropertyInfo* p = t.property(names[i]);
        if (p == nullptr || p->type != ValueType::Integer) return;
    }
    if (m == nullptr || !m->parsed || m->parameters.size() != 2 || m->parameters[0].type != ValueType::Integer ||
        m->parameters[1].type != ValueType::Integer) {
        return;
    }
    {
        ModuleCall call(s);
        for (int i = 0; i < 4; ++i) v[i] = s.host.get(control, names[i]).integer;
    }
    auto floorDiv = [](int64_t a) { return a >= 0 ? a / 64 : -((-a + 63) / 64); };
    const int64_t bufferWidth = ((v[2] + 63) / 64 + 2) * 64, bufferHeight = ((v[3] + 63) / 64 + 2) * 64;
    const int64_t c0 = floorDiv(v[0] - 128), c1 = floorDiv(v[0] + bufferWidth - 1);
    const int64_t r0 = floorDiv(v[1] - 128), r1 = floorDiv(v[1] + bufferHeight - 1);
    const int top = lua_gettop(L);
    auto repaint = [&](int64_t column, int64_t row) {
        callMethod(L, s, t, control, *m,
                   {Value::of(static_cast<int32_t>(column)), Value::of(static_cast<int32_t>(row))});
        lua_settop(L, top);
    };
    const int64_t firstColumn = floorDiv(v[0]), firstRow = floorDiv(v[1]);
    const long before = gTilesPainted;
    repaint(firstColumn, firstRow);
    if (gTilesPainted == before) return;
    for (int64_t row = r0; row <= r1; ++row) {
        for (int64_t column = c0; column <= c1; ++column) {
            if (column != firstColumn || row != firstRow) repaint(column, row);
        }
    }
}

// repaint: a handler set where there was none repaints the tiles painted without it (the
// control's own construction passes false: nothing is painted before it ends).
void setEventHandler(lua_State* L, Scene::State& s, HostRef control, const host::TypeInfo& t,
                     const host::EventInfo& e, int valueIndex, bool repaint) {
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
    const bool had = lua_getfield(L, -1, e.name.c_str()) == LUA_TFUNCTION;
    lua_pop(L, 1);
    dropKeptHandler(L);
    lua_pushvalue(L, valueIndex);
    lua_setfield(L, -2, e.name.c_str());
    lua_pop(L, 2);
    if (e.name == kFrameEvent || !e.parsed) return;  // the frame handler stays: it counts frames
    if (on) {
        s.host.setHandler(control, e.name, handlerFor(s, e));
    } else {
        s.host.clearHandler(control, e.name);
    }
    if (on && !had && repaint && e.name == kTileEvent) repaintTiles(L, s, t, control);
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
            setEventHandler(L, s, self.ref, t, *e, 3, true);
            return 0;
        }
    }
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(kMembersUp)) == LUA_TUSERDATA) {
        const auto& slot = *static_cast<const PropertySlot*>(lua_touserdata(L, -1));
        if (self.closed) {
            throw ScriptError(t.name + "." + slot.info->name + ": this " + t.name +
                              " is closed; surface:Attach(sprite) puts it on a surface again");
        }
        setProperty(L, s, t, self, slot, slotValue(L, 3, t, slot), 3);
        return 0;
    }
    if (t.isControl && key == kCollisionPairsField && t.event(kCollisionEvent) != nullptr) {
        setCollisionPairs(L, self.ref, 3, t.name + "." + kCollisionPairsField);
        return 0;
    }
    if (t.isControl) {
        if (const host::EventInfo* e = t.event(std::string(key))) {
            setEventHandler(L, s, self.ref, t, *e, 3, true);
            return 0;
        }
    }
    throw ScriptError(t.name + " has no property " + std::string(key) + didYouMean(key, memberNames(t, false)));
}

// An Integer written through its setter routine, as the guarded path writes it when that
// path would raise nothing: nothing promoted waits to be handed over (its errors are named
// at this call), the scene goes on, the value is a number the slot takes. False: nothing
// was done.
bool writeThroughRoutine(lua_State* L, Handle& self, const PropertySlot& slot) {
    int32_t v = 0;
    if (self.closed || gPromotions != 0 || !(slot.kept >= 0 ? pixelOf(L, 3, v) : roundedInt32(L, 3, v))) return false;
    Scene::State& s = stateOf(L);
    if (s.endingScript() || s.ended) return false;  // checkStart would end the script
    ++gEpoch;  // a call into the module, as for handOver
    bool done = false;
    {
        ModuleCall call(s);
        done = s.host.setInteger(self.ref, *slot.info, v);
    }
    if (done && slot.kept >= 0 && self.data != nullptr) {
        keepNumber(self.kept[slot.kept], L, 3, fieldOf(self, slot.keptOffset));
    }
    return done;
}

// __newindex: a field stored at its offset; anything else the guarded path.
int objectNewIndex(lua_State* L) {
    const FastFields& fast = fastFields(L);
    const PropertySlot* slot = fastSlot(L, fast);
    if (slot != nullptr && slot->write == FieldWrite::Routine) {
        Handle* self = fastSelf(L, fast);
        if (self != nullptr && writeThroughRoutine(L, *self, *slot)) return 0;
        lua_settop(L, 3);
        return guarded(L, objectNewIndexImpl);
    }
    if (slot != nullptr && (slot->write == FieldWrite::Int32 || slot->write == FieldWrite::Byte)) {
        Handle* self = fastSelf(L, fast);
        if (self != nullptr && !self->closed) {
            uint8_t* field = self->data + slot->offset;
            if (slot->write == FieldWrite::Byte) {
                if (lua_isboolean(L, 3)) {
                    *field = lua_toboolean(L, 3) ? 1 : 0;
                    return 0;
                }
            } else {
                const lua_Integer i = lua_isinteger(L, 3) ? lua_tointeger(L, 3) : lua_Integer{INT64_MIN};
                int32_t v = 0;
                if (i >= INT32_MIN && i <= INT32_MAX) {
                    v = static_cast<int32_t>(i);
                    std::memcpy(field, &v, sizeof v);
                    if (slot->kept >= 0) self->kept[slot->kept].valid = false;
                } else if (slot->kept >= 0 ? pixelOf(L, 3, v) : roundedInt32(L, 3, v)) {
                    std::memcpy(field, &v, sizeof v);
                    if (slot->kept >= 0) keepNumber(self->kept[slot->kept], L, 3, v);
                } else {
                    lua_settop(L, 3);
                    return guarded(L, objectNewIndexImpl);
                }
                if (promotable(*slot) && promoteNow(*self)) {
                    lua_settop(L, 3);
                    promote(L, *self, *slot);
                }
                return 0;
            }
        }
    }
    lua_settop(L, 3);
    return guarded(L, objectNewIndexImpl);
}

const luaL_Reg kObjectMetamethods[] = {{"__index", objectIndex},
                                       {"__newindex", objectNewIndex},
                                       {"__gc", objectGc},
                                       {"__tostring", handleToString},
                                       {nullptr, nullptr}};

void makeTypeMetatable(lua_State* L, const host::TypeInfo& t) {
    luaL_newmetatable(L, typeMeta(t.name).c_str());
    const int meta = lua_gettop(L);
    lua_pushstring(L, t.name.c_str());
    lua_setfield(L, meta, "__name");
    addObjectMetatable(L, meta);
    lua_pushlightuserdata(L, const_cast<host::TypeInfo*>(&t));
    const int fastIndex = lua_gettop(L) + 1;  // the fast fields, the fourth upvalue
    auto* fast = static_cast<FastFields*>(lua_newuserdatauv(L, sizeof(FastFields), 0));
    *fast = FastFields{&t, 0, {}, {}};
    lua_newtable(L);  // the members by name: properties first, so a method of the same name wins
    for (int positionsFirst = 1; positionsFirst >= 0; --positionsFirst) {
        for (const host::PropertyInfo& p : t.properties) {
            if ((keptIndex(p.name) >= 0) != (positionsFirst == 1)) continue;
            auto* slot = static_cast<PropertySlot*>(lua_newuserdatauv(L, sizeof(PropertySlot), 0));
            *slot = slotFor(t, p, lua_topointer(L, meta));
            const bool served = slot->read != FieldRead::Host || slot->write == FieldWrite::Int32 ||
                                slot->write == FieldWrite::Byte || slot->write == FieldWrite::Routine;
            lua_pushstring(L, p.name.c_str());  // the interned key the fast fields compare
            if (served && fast->count < FastFields::kMost && lua_rawlen(L, -1) <= 40) {
                fast->keys[fast->count] = lua_topointer(L, -1);
                fast->slots[fast->count] = slot;
                ++fast->count;
            }
            lua_insert(L, -2);
            lua_rawset(L, -3);
        }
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
    if (t.name == kSpriteType) addSpriteMethods(L, -1);
    lua_pushvalue(L, meta);
    lua_pushvalue(L, fastIndex);
    lua_remove(L, fastIndex);  // upvalues: the TypeInfo, the members, the metatable, the fast fields
    luaL_setfuncs(L, kObjectMetamethods, 4);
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
        bool known = t.property(key) != nullptr || t.event(key) != nullptr ||
                     (key == kCollisionPairsField && t.event(kCollisionEvent) != nullptr);
        for (const char* f : kPlaceFields) known = known || key == f;
        if (!known) {
            std::vector<std::string_view> names(std::begin(kPlaceFields), std::end(kPlaceFields));
            if (t.event(kCollisionEvent) != nullptr) names.emplace_back(kCollisionPairsField);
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
    handOverOrRaise(L);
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
    Handle* self = anyObjectAt(L, obj);
    if (self == nullptr) throw ScriptError(what + ": the control is gone");
    for (const host::EventInfo& e : t.events) {
        if (!e.parsed) continue;
        rawField(L, 2, e.name.c_str());
        setEventHandler(L, s, control, t, e, lua_gettop(L), false);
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
        setProperty(L, s, t, *self, slotFor(t, *p, nullptr), v, 0);
    }
    for (const host::PropertyInfo& p : t.properties) {
        rawField(L, 2, p.name.c_str());
        if (!lua_isnil(L, -1)) {
            const PropertySlot slot = slotFor(t, p, nullptr);
            setProperty(L, s, t, *self, slot, slotValue(L, lua_gettop(L), t, slot), lua_gettop(L));
        }
        lua_pop(L, 1);
    }
    if (t.event(kCollisionEvent) != nullptr && rawField(L, 2, kCollisionPairsField) != LUA_TNIL) {
        setCollisionPairs(L, control, lua_gettop(L), what + " " + kCollisionPairsField);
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
    makeHandlerSlot(L);
    lua_newtable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &gPairsKey);
    lua_newtable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &gPromotedKey);
    for (const host::TypeInfo& t : stateOf(L).host.types()) makeTypeMetatable(L, t);
    return 0;
}

void pushControlConstructor(lua_State* L, const host::TypeInfo& control) {
    lua_pushlightuserdata(L, const_cast<host::TypeInfo*>(&control));
    lua_pushcclosure(L, addControl, 1);
}

}  // namespace runner
