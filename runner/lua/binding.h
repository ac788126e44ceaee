// The common ground of the Lua binding, which every wrap_<name>.cpp builds on.
//
// Error regime: a C function of the binding does its work in an Impl function that throws
// ScriptError (or Raise) on failure; guarded() turns the exception into a Lua error with
// the script's file and line only after every C++ object of the failing call is gone, so
// lua_error's longjmp never skips a destructor. Calls from the module into Lua are
// protected calls (wrap_registered.cpp) and never unwind into the module.
//
// Host objects reach the script as userdata: one userdata per object, holding one
// reference, given back when the userdata is collected.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "host/host.h"
#include "runner/scene/scene_state.h"

namespace runner {

// A script error with its message; guarded() adds the script position.
struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Ends the script with a sentinel as the error value: the frame limit, a closed window
// or an error already recorded by an event handler.
struct Raise {
    void* sentinel;
};
// The sentinels (their addresses are what counts), and the key under which an object table
// holds its Handle.
extern char gDoneSentinel, gFailedSentinel, gHandleKey;

// Runs impl; a C++ exception becomes a Lua error raised after impl's frame is gone.
int guarded(lua_State* L, int (*impl)(lua_State*));

// Defines the C function name over nameImpl.
#define GUARDED(name) \
    int name(lua_State* L) { return guarded(L, name##Impl); }

// The message handler of every protected call of the script: the traceback for errors
// that are not sentinels.
int messageHandler(lua_State* L);

// Makes the registry tables of the binding; once, before any userdata is pushed.
void openBinding(lua_State* L);
// Makes the metatable at index that of objects of a registered type (anyObjectAt).
void addObjectMetatable(lua_State* L, int meta);

// Metatable names of the host's own userdata; a registered type's is typeMeta(name).
inline constexpr const char* kPictureMeta = "ss:Picture";
inline constexpr const char* kGraphicsMeta = "ss:Graphics";
inline constexpr const char* kWindowMeta = "ss:Window";
inline std::string typeMeta(const std::string& name) { return "ss:type:" + name; }

// Every host object a script holds: one reference, given back when collected. Graphics
// objects handed to a PaintTile handler are let go when the handler returns (ref null).
// data: the instance data of an object of a registered type, which stays put while the
// reference is held (null for pictures and graphics, and once the reference is let go).
// kept: the numbers the script gave two position fields of the object (a sprite's X and Y,
// a surface's ScrollX and ScrollY), which the module holds as whole pixels (Kept).
// closed: the script closed the object (obj:Close()) and has not attached it again.
struct Kept {
    int32_t at;   // the whole pixel the module was given
    double frac;  // the number the script gave less its whole pixel, -0.5 to 0.5
    bool valid;   // false: the script gave an integer (nothing to keep)
};
// type: the TypeInfo of a registered type's object (null for pictures and graphics), which
// the binding's fast paths compare instead of fetching the metatable.
//
// An object of a registered type is a table (its metatable the type's) that holds its
// Handle under a private key, so that fields the script uses can sit in the table itself
// while it uses them (promoted: Lua reads and writes them without calling the binding),
// until the binding hands them to the module (wrap_registered.cpp). promoted: bit k for
// kept[k]; promotedSlot: the property of each; epoch, uses: the binding's uses of the
// object's fields since it last handed fields on, which decide when promoting pays.
struct Handle {
    HostRef ref;
    uint8_t* data;
    const void* type;
    Kept kept[2];
    bool closed;
    uint8_t promoted;
    const void* promotedSlot[2];
    uint32_t epoch;
    uint32_t uses;
    const void* table;  // the object table holding it while that table lives (null once collected)
    int32_t slot;       // where the binding's list of objects holds it (0: nowhere)
};

// The Handle of the object table at address table, or null: every object table is entered
// when it is made, which spares the fast paths the lookup in the table. An entry is dropped
// when its table is collected (forgetObjectTable), before the table's memory can serve
// another.
Handle* cachedHandle(const void* table);
void cacheHandle(const void* table, Handle* h);
void forgetObjectTable(const void* table);

// A host window; windows live as long as the host.
struct WindowHandle {
    host::Window* window;
};

// The name of the value's type as an error message gives it.
const char* luaTypeOf(lua_State* L, int index);

// The host object behind a userdata of this metatable, or null.
inline Handle* handleAt(lua_State* L, int index, const char* meta) {
    return static_cast<Handle*>(luaL_testudata(L, index, meta));
}
// The host object behind an object of any registered type, or null.
Handle* anyObjectAt(lua_State* L, int index);
// The host object behind an object table of the registered type whose metatable is meta
// (typeMeta(name)), or null.
Handle* objectOfTypeAt(lua_State* L, int index, const char* meta);
// The Handle an object table holds (whatever its metatable), or null; pops nothing.
Handle* handleOfTable(lua_State* L, int index);
// The host object behind a userdata of any kind (picture, graphics, registered type), or null.
Handle* anyHandleAt(lua_State* L, int index);

// Pushes the one userdata of a host object (nil for none). owned: the caller's reference
// passes to the userdata; otherwise the userdata takes one of its own.
void pushObject(lua_State* L, HostRef ref, bool owned);
void pushValue(lua_State* L, const host::Value& v, bool owned);
// pushObject(first, false), then pushValue(v, false) of each value, in order: an event's
// control and arguments, with the object cache read once for all of them.
void pushValues(lua_State* L, HostRef first, const std::vector<host::Value>& values);
// Lets go of a userdata's reference at once (a graphics object after its handler).
void release(lua_State* L, HostRef ref);
// __gc and __tostring of every Handle.
int handleGc(lua_State* L);
int handleToString(lua_State* L);

// What an error message names, "Type.member", put together only when a message is made
// (a property is read or written many times a frame).
struct Where {
    const std::string& type;
    const std::string& member;
};
inline std::string textOf(const std::string& what) { return what; }
inline std::string textOf(const char* what) { return what; }
inline std::string textOf(const Where& what) { return what.type + "." + what.member; }

template <class What>
int64_t integerAt(lua_State* L, int index, const What& what) {
    if (lua_type(L, index) == LUA_TNUMBER) {
        int isInteger = 0;
        const lua_Integer v = lua_tointegerx(L, index, &isInteger);
        if (isInteger) return v;
        throw ScriptError(textOf(what) + " expects an integer, got a number with a fraction");
    }
    throw ScriptError(textOf(what) + " expects an integer, got " + luaTypeOf(L, index));
}

// "what: VALUE is outside the 32-bit range -2147483648 to 2147483647".
std::string outOfRangeText(const std::string& what, lua_State* L, int index);

template <class What>
int32_t int32At(lua_State* L, int index, const What& what) {
    const int64_t v = integerAt(L, index, what);
    if (v < INT32_MIN || v > INT32_MAX) throw ScriptError(outOfRangeText(textOf(what), L, index));
    return static_cast<int32_t>(v);
}

// The value of an Integer slot: any number, rounded to the nearest integer with halves
// away from zero (2.5 gives 3, -2.5 gives -3), that lands within 32 bits. False for
// anything else; nothing is thrown, so the fast paths of the binding can use it.
inline bool roundedInt32(lua_State* L, int index, int32_t& out) {
    if (lua_isinteger(L, index)) {
        const lua_Integer v = lua_tointeger(L, index);
        if (v < INT32_MIN || v > INT32_MAX) return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    const double r = std::round(lua_tonumber(L, index));
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;  // NaN fails too
    out = static_cast<int32_t>(r);
    return true;
}

// A position (a sprite's X, Y, ScreenX, ScreenY, a surface's ScrollX, ScrollY, a drawing
// call's coordinates and sizes): any finite number, handed on as the nearest whole pixel
// with ties upwards, as math.floor(v + 0.5) gives (0.5 gives 1, -0.5 gives 0, -1.5 gives
// -1), that lands within 32 bits. False for anything else; nothing is thrown.
inline bool pixelOf(lua_State* L, int index, int32_t& out) {
    if (lua_isinteger(L, index)) {
        const lua_Integer v = lua_tointeger(L, index);
        if (v < INT32_MIN || v > INT32_MAX) return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    const double r = std::floor(lua_tonumber(L, index) + 0.5);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;  // NaN fails too
    out = static_cast<int32_t>(r);
    return true;
}

// The error that says why pixelOf refused the value at index.
std::string pixelError(lua_State* L, int index, const std::string& what);

template <class What>
int32_t pixelAt(lua_State* L, int index, const What& what) {
    int32_t v = 0;
    if (pixelOf(L, index, v)) return v;
    throw ScriptError(pixelError(L, index, textOf(what)));
}

// roundedInt32, or the error that says why not.
template <class What>
int32_t roundedInt32At(lua_State* L, int index, const What& what) {
    int32_t v = 0;
    if (roundedInt32(L, index, v)) return v;
    if (lua_type(L, index) == LUA_TNUMBER && !std::isnan(lua_tonumber(L, index))) {
        throw ScriptError(outOfRangeText(textOf(what), L, index));
    }
    throw ScriptError(textOf(what) + " expects an integer, got " +
                      (lua_type(L, index) == LUA_TNUMBER ? "nan" : luaTypeOf(L, index)));
}

// A script value for a slot of the declared type.
template <class What>
host::Value valueAt(lua_State* L, int index, host::ValueType type, const What& what) {
    using host::Value;
    using host::ValueType;
    switch (type) {
        case ValueType::Integer:
            return Value::of(roundedInt32At(L, index, what));
        case ValueType::Boolean:
            if (lua_type(L, index) == LUA_TBOOLEAN) return Value::boolean(lua_toboolean(L, index));
            if (lua_type(L, index) == LUA_TNUMBER) return Value::boolean(int32At(L, index, what) != 0);
            throw ScriptError(textOf(what) + " expects a boolean, got " + luaTypeOf(L, index));
        case ValueType::Picture: {
            if (lua_isnil(L, index)) return Value::object(nullptr, type);
            Handle* h = handleAt(L, index, kPictureMeta);
            if (h == nullptr) throw ScriptError(textOf(what) + " expects a Picture, got " + luaTypeOf(L, index));
            return Value::object(h->ref, type);
        }
        case ValueType::Graphics: {
            if (lua_isnil(L, index)) return Value::object(nullptr, type);
            Handle* h = handleAt(L, index, kGraphicsMeta);
            if (h == nullptr) throw ScriptError(textOf(what) + " expects a Graphics, got " + luaTypeOf(L, index));
            return Value::object(h->ref, type);
        }
        case ValueType::Sprite:
        case ValueType::Object: {
            if (lua_isnil(L, index)) return Value::object(nullptr, type);
            Handle* h = anyObjectAt(L, index);
            if (h == nullptr) {
                throw ScriptError(textOf(what) + " expects " + (type == ValueType::Sprite ? "a Sprite" : "an object") +
                                  ", got " + luaTypeOf(L, index));
            }
            return Value::object(h->ref, type);
        }
        case ValueType::None:
            break;
    }
    throw ScriptError(textOf(what) + " has no type the script can give");
}

// A colour argument, 0x000000 to 0xFFFFFF.
uint32_t colourAt(lua_State* L, int index, const char* what);
// The number of arguments given, want to want + optional; otherwise "usage: " + usage.
int argCount(lua_State* L, int want, int optional, const char* usage);

// Pushes the field of the table at index as the table holds it: options tables are read
// raw, so no script code (a metatable's __index) runs while the binding reads them.
// Returns the field's type.
int rawField(lua_State* L, int table, const char* field);

// An optional integer field of an options table, rounded as an Integer slot is; fallback
// when it is nil.
int32_t optionalField(lua_State* L, int table, const char* field, int32_t fallback, const std::string& what);

// Names that do not exist: ", did you mean `Name`?" for the candidate nearest to name, or
// "" when none is near. A candidate equal to name but for case comes first; otherwise the
// one the fewest edits away (a letter inserted, deleted or replaced, or two neighbours
// swapped; case ignored), if that is at most 2 edits and fewer than half the letters of
// name. Ties go to the earlier candidate.
std::string didYouMean(std::string_view name, const std::vector<std::string_view>& candidates);
// Makes a read of a key the table at index lacks an error naming what, the key and the
// nearest key the table has ("Key has no member PgUp"); the table's own keys are untouched.
void refuseUnknownKeys(lua_State* L, int table, const char* what);

// Keeps the depth of module routines under way right, however the call ends.
struct ModuleCall {
    explicit ModuleCall(Scene::State& s) : s_(s) { ++s_.moduleDepth; }
    ~ModuleCall() { --s_.moduleDepth; }
    Scene::State& s_;
};

// Before a module routine is called from the script: a scene that is ending calls nothing
// more, even if the script caught the end. control: the routine is a control's, which is
// where the frame limit ends a script that drives frames itself.
void checkStart(Scene::State& s, bool control);
// Ends the script's call after a module routine returned, if the scene must end.
void checkEnd(Scene::State& s);

}  // namespace runner
