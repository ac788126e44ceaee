// The binding's common ground: guarded calls, host objects as userdata, argument checks.
//
// Also the end of the script's call once a module routine returns in a scene that must end.
#include "runner/lua/binding.h"

#include <algorithm>
#include <cctype>

namespace runner {

namespace {

// A map from addresses to values (V{}: none): open addressing with linear probing, grown
// to keep it at most half full, so a lookup finds its entry in a probe or two however
// many objects the script holds.
template <class V>
struct PointerMap {
    struct Entry {
        const void* table;
        V handle;
    };
    std::vector<Entry> entries = std::vector<Entry>(1024, Entry{nullptr, V{}});
    size_t mask = 1023;
    size_t live = 0;

    size_t home(const void* table) const {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(table) >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;
    }
    V find(const void* table) const {
        for (size_t i = home(table);; i = (i + 1) & mask) {
            const Entry& e = entries[i];
            if (e.table == table) return e.handle;
            if (e.table == nullptr) return V{};
        }
    }
    void put(const void* table, V h) {
        if (2 * (live + 1) > entries.size()) grow();
        size_t i = home(table);
        while (entries[i].table != nullptr && entries[i].table != table) i = (i + 1) & mask;
        if (entries[i].table == nullptr) ++live;
        entries[i] = Entry{table, h};
    }
    void erase(const void* table) {
        size_t i = home(table);
        while (entries[i].table != table) {
            if (entries[i].table == nullptr) return;
            i = (i + 1) & mask;
        }
        // Backward shift: every entry after the hole that may move into it does, so that no
        // probe sequence is cut short.
        for (size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
            if (entries[j].table == nullptr) break;
            const size_t k = home(entries[j].table);
            // The entry at j stays when its home lies cyclically in (i, j].
            if (i <= j ? (i < k && k <= j) : (i < k || k <= j)) continue;
            entries[i] = entries[j];
            i = j;
        }
        entries[i] = Entry{nullptr, V{}};
        --live;
    }
    void grow() {
        std::vector<Entry> old(2 * entries.size(), Entry{nullptr, V{}});
        old.swap(entries);
        mask = entries.size() - 1;
        live = 0;
        for (const Entry& e : old) {
            if (e.table != nullptr) put(e.table, e.handle);
        }
    }
};
// The registry key of the userdata of each host object, kept weakly.
char gCacheKey;
// The same table in the registry's array part, which an event's delivery reads without
// hashing a key (for the threads of the state that made it; any other state reads it by
// its key).
struct CacheSlot {
    lua_State* L;
    int ref;
};
CacheSlot gCacheSlot{nullptr, LUA_NOREF};

// The objects again, each at a whole number of its own in a weakly keeping list (the
// registry's array part holds the list), found from the host object without hashing it:
// an event's delivery pushes its control and sprites from here. A slot's object is the one
// the cache holds for its reference; it is made and let go with the cache's entry.
struct ObjectSlots {
    lua_State* L = nullptr;
    int list = LUA_NOREF;
    PointerMap<int> byRef;
    std::vector<int> unused;
    int next = 1;
};
ObjectSlots gSlots;

// Gives the object on top of the stack, made for ref, a slot; sets h->slot.
void giveSlot(lua_State* L, HostRef ref, Handle* h) {
    if (gSlots.L != stateOf(L).L) return;
    int i = gSlots.next;
    if (!gSlots.unused.empty()) {
        i = gSlots.unused.back();
        gSlots.unused.pop_back();
    } else {
        ++gSlots.next;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, gSlots.list);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, i);
    lua_pop(L, 1);
    gSlots.byRef.put(ref, i);
    h->slot = i;
}

// The slot of h goes (its reference is let go).
void dropSlot(lua_State* L, Handle* h) {
    if (h->slot == 0) return;
    if (gSlots.L == stateOf(L).L) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, gSlots.list);
        lua_pushnil(L);
        lua_rawseti(L, -2, h->slot);
        lua_pop(L, 1);
        if (gSlots.byRef.find(h->ref) == h->slot) gSlots.byRef.erase(h->ref);
        gSlots.unused.push_back(h->slot);
    }
    h->slot = 0;
}

void pushObjectCache(lua_State* L) {
    if (gCacheSlot.L == stateOf(L).L) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, gCacheSlot.ref);
    } else {
        lua_rawgetp(L, LUA_REGISTRYINDEX, &gCacheKey);
    }
}
// The registry key of the set of metatables of the registered types: what makes a table
// one of their objects (a script may reach a metatable of another library and add fields
// to it, never this set).
char gObjectMetasKey;
// The metatable of an object table's Handle (which gives the reference back when
// collected). A script can see the Handle's key (next) and copy the value elsewhere; the
// binding takes only a userdata of that metatable (or, on its fast paths, of its size and type).
constexpr const char* kObjectHandleMeta = "ss:ObjectHandle";

}  // namespace

char gDoneSentinel, gFailedSentinel, gHandleKey;

int guarded(lua_State* L, int (*impl)(lua_State*)) {
    int results = 0;
    int status = 0;
    try {
        results = impl(L);
    } catch (const Raise& r) {
        lua_pushlightuserdata(L, r.sentinel);
        status = 1;
    } catch (const std::exception& e) {
        luaL_where(L, 1);
        lua_pushstring(L, e.what());
        lua_concat(L, 2);
        status = 1;
    }
    if (status != 0) return lua_error(L);
    return results;
}

int messageHandler(lua_State* L) {
    if (lua_islightuserdata(L, 1)) return 1;
    const char* message = lua_tostring(L, 1);
    if (message == nullptr) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
            message = lua_tostring(L, -1);
        } else {
            message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        }
    }
    luaL_traceback(L, L, message, 1);
    return 1;
}

void openBinding(lua_State* L) {
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &gCacheKey);
    gCacheSlot = CacheSlot{stateOf(L).L, luaL_ref(L, LUA_REGISTRYINDEX)};
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    gSlots = ObjectSlots{};
    gSlots.L = stateOf(L).L;
    gSlots.list = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &gObjectMetasKey);
    luaL_newmetatable(L, kObjectHandleMeta);
    lua_pushcfunction(L, handleGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
}

void addObjectMetatable(lua_State* L, int meta) {
    meta = lua_absindex(L, meta);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &gObjectMetasKey);
    lua_pushvalue(L, meta);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

const char* luaTypeOf(lua_State* L, int index) {
    const bool named = lua_type(L, index) == LUA_TUSERDATA || anyObjectAt(L, index) != nullptr;
    if (named && luaL_getmetafield(L, index, "__name") == LUA_TSTRING) {
        const char* n = lua_tostring(L, -1);
        lua_pop(L, 1);
        return n;  // interned: the metatable keeps it alive
    }
    return luaL_typename(L, index);
}

namespace {

// Every live object table and its Handle, by the table's address (a table lost to a
// collision would cost the fast paths a lookup in the table itself on every use).
PointerMap<Handle*> gHandles;

}  // namespace

Handle* cachedHandle(const void* table) { return table != nullptr ? gHandles.find(table) : nullptr; }

void cacheHandle(const void* table, Handle* h) {
    if (table != nullptr) gHandles.put(table, h);
}

void forgetObjectTable(const void* table) {
    if (table != nullptr) gHandles.erase(table);
}

Handle* handleOfTable(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TTABLE) return nullptr;
    lua_rawgetp(L, index, &gHandleKey);
    auto* h = static_cast<Handle*>(luaL_testudata(L, -1, kObjectHandleMeta));
    lua_pop(L, 1);
    // Only in the table it was made for: a copy of it in another table makes no object.
    return h != nullptr && h->table == lua_topointer(L, index) ? h : nullptr;  // the table holds it
}

Handle* anyObjectAt(lua_State* L, int index) {
    index = lua_absindex(L, index);
    if (lua_type(L, index) != LUA_TTABLE || !lua_getmetatable(L, index)) return nullptr;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &gObjectMetasKey);
    lua_insert(L, -2);
    const bool ours = lua_rawget(L, -2) == LUA_TBOOLEAN;
    lua_pop(L, 2);
    return ours ? handleOfTable(L, index) : nullptr;
}

Handle* objectOfTypeAt(lua_State* L, int index, const char* meta) {
    index = lua_absindex(L, index);
    if (lua_type(L, index) != LUA_TTABLE || !lua_getmetatable(L, index)) return nullptr;
    luaL_getmetatable(L, meta);
    const bool ofType = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return ofType ? handleOfTable(L, index) : nullptr;
}

Handle* anyHandleAt(lua_State* L, int index) {
    if (Handle* h = handleAt(L, index, kPictureMeta)) return h;
    if (Handle* h = handleAt(L, index, kGraphicsMeta)) return h;
    if (Handle* h = handleAt(L, index, kObjectHandleMeta)) return h;
    return anyObjectAt(L, index);
}

void pushObject(lua_State* L, HostRef ref, bool owned) {
    Scene::State& s = stateOf(L);
    if (ref == nullptr || !s.host.alive(ref)) {
        lua_pushnil(L);
        return;
    }
    pushObjectCache(L);
    if (lua_rawgetp(L, -1, ref) != LUA_TNIL) {
        lua_remove(L, -2);
        if (owned) s.host.unlock(ref);
        return;
    }
    lua_pop(L, 1);
    if (s.ended) {  // a userdata made now would never be collected, nor its reference given back
        lua_pop(L, 1);
        if (owned) s.host.unlock(ref);
        lua_pushnil(L);
        return;
    }
    std::string meta;
    const void* type = nullptr;
    switch (s.host.kind(ref)) {
        case host::ObjectKind::Picture:
            meta = kPictureMeta;
            break;
        case host::ObjectKind::Graphics:
            meta = kGraphicsMeta;
            break;
        default:
            type = s.host.typeOf(ref);
            meta = typeMeta(s.host.typeOf(ref)->name);
            break;
    }
    if (type != nullptr) lua_createtable(L, 0, 3);  // the object: its Handle, and two promoted fields
    auto* h = static_cast<Handle*>(lua_newuserdatauv(L, sizeof(Handle), 0));
    h->ref = ref;
    h->data = s.host.instanceData(ref);
    h->type = type;
    h->kept[0] = h->kept[1] = Kept{0, 0.0, false};
    h->closed = false;
    h->promoted = 0;
    h->promotedSlot[0] = h->promotedSlot[1] = nullptr;
    h->epoch = 0;
    h->uses = 0;
    h->table = nullptr;
    h->slot = 0;
    if (!owned) s.host.lock(ref);
    if (type != nullptr) {
        luaL_setmetatable(L, kObjectHandleMeta);
        lua_rawsetp(L, -2, &gHandleKey);
        h->table = lua_topointer(L, -1);
        cacheHandle(h->table, h);
    }
    luaL_setmetatable(L, meta.c_str());
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, ref);
    lua_remove(L, -2);
    giveSlot(L, ref, h);
}

void pushValue(lua_State* L, const host::Value& v, bool owned) {
    switch (v.type) {
        case host::ValueType::None:
            lua_pushnil(L);
            return;
        case host::ValueType::Integer:
            lua_pushinteger(L, v.integer);
            return;
        case host::ValueType::Boolean:
            lua_pushboolean(L, v.integer != 0);
            return;
        default:
            pushObject(L, v.ref, owned);
            return;
    }
}

void pushValues(lua_State* L, HostRef first, const std::vector<host::Value>& values) {
    Scene::State& s = stateOf(L);
    if (gSlots.L != s.L) {
        pushObject(L, first, false);
        for (const host::Value& v : values) pushValue(L, v, false);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, gSlots.list);
    const int list = lua_gettop(L);
    // An object in its slot, as pushObject finds it in the cache; any other value (and an
    // object met for the first time, or whose slot is gone) as pushValue pushes it.
    auto pushFromSlot = [&](HostRef ref) {
        if (ref == nullptr || !s.host.alive(ref)) return false;
        const int i = gSlots.byRef.find(ref);
        if (i == 0) return false;
        if (lua_rawgeti(L, list, i) != LUA_TNIL) return true;
        lua_pop(L, 1);
        return false;
    };
    if (!pushFromSlot(first)) pushObject(L, first, false);
    for (const host::Value& v : values) {
        const bool object = v.type != host::ValueType::None && v.type != host::ValueType::Integer &&
                            v.type != host::ValueType::Boolean;
        if (!object || !pushFromSlot(v.ref)) pushValue(L, v, false);
    }
    lua_remove(L, list);
}

void release(lua_State* L, HostRef ref) {
    Scene::State& s = stateOf(L);
    pushObjectCache(L);
    Handle* h = lua_rawgetp(L, -1, ref) != LUA_TNIL ? anyHandleAt(L, -1) : nullptr;
    if (h != nullptr) {
        dropSlot(L, h);
        if (h->ref != nullptr && s.host.alive(h->ref)) s.host.unlock(h->ref);
        h->ref = nullptr;
        h->data = nullptr;
        lua_pushnil(L);
        lua_rawsetp(L, -3, ref);
    }
    lua_pop(L, 2);
}

namespace {

// An instance that only the script held lets go of the objects its reference properties
// hold (a sprite's Image) before it goes: the host runs no routine of the module when it
// disposes of an object, so they would stay locked for as long as the host lives. An
// instance with other holders (a surface's list, a routine under way) is left as it is.
void letGoOfHeldObjects(Scene::State& s, HostRef object) {
    if (s.host.kind(object) != host::ObjectKind::Instance || s.host.refCount(object) != 1) return;
    const host::TypeInfo* t = s.host.typeOf(object);
    if (t == nullptr) return;
    for (const host::PropertyInfo& p : t->properties) {
        if (p.type != host::ValueType::Picture && p.type != host::ValueType::Sprite && p.type != host::ValueType::Object) continue;
        ModuleCall call(s);
        try {
            if (s.host.get(object, p.name).ref != nullptr) s.host.set(object, p.name, host::Value::object(nullptr, p.type));
        } catch (const host::CallError&) {
        }
    }
}

}  // namespace

int handleGc(lua_State* L) {
    Handle* h = anyHandleAt(L, 1);
    if (h != nullptr && h->table != nullptr) {  // a table whose collector did not run (its metatable taken)
        forgetObjectTable(h->table);
        h->table = nullptr;
    }
    if (h != nullptr && h->ref != nullptr) {
        dropSlot(L, h);
        Scene::State& s = stateOf(L);
        if (s.host.alive(h->ref)) {
            letGoOfHeldObjects(s, h->ref);
            s.host.unlock(h->ref);
        }
        h->ref = nullptr;
        h->data = nullptr;
    }
    return 0;
}

int handleToString(lua_State* L) {
    Handle* h = anyHandleAt(L, 1);
    luaL_getmetafield(L, 1, "__name");
    lua_pushfstring(L, "%s: %p", lua_tostring(L, -1), h != nullptr ? h->ref : nullptr);
    return 1;
}

uint32_t colourAt(lua_State* L, int index, const char* what) {
    const int64_t c = integerAt(L, index, std::string(what) + " colour");
    if (c < 0 || c > 0xFFFFFF) throw ScriptError(std::string(what) + ": colour must be 0x000000 to 0xFFFFFF");
    return static_cast<uint32_t>(c);
}

int argCount(lua_State* L, int want, int optional, const char* usage) {
    const int n = lua_gettop(L);
    if (n < want || n > want + optional) throw ScriptError(std::string("usage: ") + usage);
    return n;
}

int rawField(lua_State* L, int table, const char* field) {
    table = lua_absindex(L, table);
    lua_pushstring(L, field);
    return lua_rawget(L, table);
}

int32_t optionalField(lua_State* L, int table, const char* field, int32_t fallback, const std::string& what) {
    rawField(L, table, field);
    int32_t v = fallback;
    if (!lua_isnil(L, -1)) v = roundedInt32At(L, -1, what + " " + field);
    lua_pop(L, 1);
    return v;
}

std::string outOfRangeText(const std::string& what, lua_State* L, int index) {
    lua_pushvalue(L, index);  // lua_tostring turns the copy into a string, not the value
    std::string value = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "the value";
    lua_pop(L, 1);
    return what + ": " + value + " is outside the 32-bit range -2147483648 to 2147483647";
}

std::string pixelError(lua_State* L, int index, const std::string& what) {
    if (lua_type(L, index) != LUA_TNUMBER) return what + " expects a number, got " + luaTypeOf(L, index);
    if (!std::isfinite(lua_tonumber(L, index))) {
        if (std::isnan(lua_tonumber(L, index))) return what + ": nan (not a number) is not finite";
        return what + ": " + (lua_tonumber(L, index) > 0 ? "inf" : "-inf") + " is not finite";
    }
    return outOfRangeText(what, L, index);
}

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits from a to b, case ignored: insertions, deletions, replacements and swaps of two
// neighbouring letters (the optimal string alignment distance).
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const bool same = lower(a[i - 1]) == lower(b[j - 1]);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

bool equalButForCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// __index of a table made by refuseUnknownKeys; the upvalue is what it is called.
int unknownKeyImpl(lua_State* L) {
    const std::string what = lua_tostring(L, lua_upvalueindex(1));
    if (lua_type(L, 2) != LUA_TSTRING) throw ScriptError(what + " has members by name only");
    std::vector<std::string_view> keys;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TSTRING) keys.emplace_back(lua_tostring(L, -1));  // the table keeps the key alive
    }
    const std::string key = lua_tostring(L, 2);
    throw ScriptError(what + " has no member " + key + didYouMean(key, keys));
}
GUARDED(unknownKey)

}  // namespace

std::string didYouMean(std::string_view name, const std::vector<std::string_view>& candidates) {
    for (std::string_view c : candidates) {
        if (equalButForCase(name, c)) return ", did you mean `" + std::string(c) + "`?";
    }
    std::string_view best;
    size_t bestDistance = 3;  // more than the 2 edits allowed
    for (std::string_view c : candidates) {
        const size_t d = editDistance(name, c);
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    if (best.empty() || 2 * bestDistance >= name.size()) return "";
    return ", did you mean `" + std::string(best) + "`?";
}

void refuseUnknownKeys(lua_State* L, int table, const char* what) {
    table = lua_absindex(L, table);
    lua_newtable(L);
    lua_pushstring(L, what);
    lua_pushcclosure(L, unknownKey, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, table);
}

void checkStart(Scene::State& s, bool control) {
    if (s.ending == Ending::Failed) throw Raise{&gFailedSentinel};
    if (s.endingScript() || s.ended) throw Raise{&gDoneSentinel};
    if (control && s.moduleDepth == 0 && s.limitReached()) {
        s.capturePending();
        s.endAs(Ending::Done);  // what the script calls after catching this is refused too
        s.closeAll();
        throw Raise{&gDoneSentinel};
    }
}

void checkEnd(Scene::State& s) {
    if (s.moduleDepth > 0) {
        if (s.ending == Ending::Failed) throw Raise{&gFailedSentinel};
        if (s.endingScript()) throw Raise{&gDoneSentinel};
        return;
    }
    s.capturePending();
    s.clearProgress();
    s.stopSeenInCall = false;  // the routine that saw a stop has returned
    // A script that drives frames itself (Update in a loop) keeps a live window answering;
    // closing it ends such a script here.
    for (auto& p : s.presenters) {
        if (p->poll() && !s.windowClosed) {
            s.windowClosed = true;
            s.endAs(Ending::Done);
        }
    }
    if (s.ending == Ending::Failed) throw Raise{&gFailedSentinel};
    if (s.endingScript()) {
        s.closeAll();
        throw Raise{&gDoneSentinel};
    }
}

}  // namespace runner
