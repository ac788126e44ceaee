// Picture.sheet and the pictures made from a picture: pic:flipped, pic:rotated, pic:scaled.
//
// Each transform is a new picture, made once: the same call on the same picture gives the
// same Picture again, so an animation that asks for flipped frames every frame makes
// nothing after its first pass. The results hang off their source in an ephemeron table
// (they live while it does); drawing on a picture drops what was made from it, and
// drawing on a result drops it from its source's table, so no call ever returns pixels
// that differ from what the transform of the picture as it is now would give.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/draw/image_io.h"
#include "runner/draw/transform.h"
#include "runner/lua/binding.h"
#include "runner/lua/lua_memory.h"
#include "runner/lua/wrap.h"

namespace runner {

namespace {

// Registry keys: source userdata -> {transform key -> result userdata}, weak keys; and
// result userdata -> {source userdata, transform key}, weak keys.
char gTransformsKey, gDerivedKey;

void pushWeakKeyed(lua_State* L, void* key) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

HostRef pictureAt(lua_State* L, int index, const char* what) {
    Handle* h = handleAt(L, index, kPictureMeta);
    if (h == nullptr) throw ScriptError(std::string(what) + " must be called on a Picture (pic:" + what + "(...)), not on " + luaTypeOf(L, index));
    if (h->ref == nullptr || !stateOf(L).host.alive(h->ref)) throw ScriptError(std::string(what) + ": the picture is gone");
    return h->ref;
}

Image imageOf(Scene::State& s, HostRef pic) {
    Image image;
    image.width = s.host.pictureWidth(pic);
    image.height = s.host.pictureHeight(pic);
    const uint32_t* bits = s.host.pictureBits(pic);
    image.pixels.assign(bits, bits + static_cast<size_t>(image.width) * image.height);
    return image;
}

// Pushes a new Picture holding the image.
void pushPicture(lua_State* L, const Image& image, const char* what) {
    Scene::State& s = stateOf(L);
    HostRef pic = s.host.newPicture(image.width, image.height);
    if (pic == nullptr) throw ScriptError(std::string(what) + ": out of memory");
    std::memcpy(s.host.pictureBits(pic), image.pixels.data(), image.pixels.size() * sizeof(uint32_t));
    pushObject(L, pic, true);
    chargeCollector(L, image.pixels.size() * sizeof(uint32_t));
}

// The transform of the picture at index 1 named key: from the cache, or made by make and
// cached. Leaves the result on the stack.
template <class Make>
int cachedTransform(lua_State* L, const std::string& key, const char* what, Make make) {
    Scene::State& s = stateOf(L);
    const HostRef src = pictureAt(L, 1, what);
    pushWeakKeyed(L, &gTransformsKey);
    const int transforms = lua_gettop(L);
    lua_pushvalue(L, 1);
    if (lua_rawget(L, transforms) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, 1);
        lua_pushvalue(L, -2);
        lua_rawset(L, transforms);
    }
    const int mine = lua_gettop(L);
    lua_pushlstring(L, key.data(), key.size());
    if (lua_rawget(L, mine) == LUA_TUSERDATA) {
        Handle* h = handleAt(L, -1, kPictureMeta);
        if (h != nullptr && h->ref != nullptr && s.host.alive(h->ref)) return 1;
    }
    lua_pop(L, 1);
    Image out;
    std::string error;
    if (!make(imageOf(s, src), out, error)) throw ScriptError(std::string(what) + ": " + error);
    pushPicture(L, out, what);
    const int result = lua_gettop(L);
    lua_pushlstring(L, key.data(), key.size());
    lua_pushvalue(L, result);
    lua_rawset(L, mine);
    pushWeakKeyed(L, &gDerivedKey);
    lua_pushvalue(L, result);
    lua_createtable(L, 2, 0);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    lua_pushlstring(L, key.data(), key.size());
    lua_rawseti(L, -2, 2);
    lua_rawset(L, -3);
    lua_pushvalue(L, result);
    return 1;
}

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

double numberAt(lua_State* L, int index, const std::string& what) {
    if (lua_type(L, index) != LUA_TNUMBER) throw ScriptError(what + " expects a number, got " + luaTypeOf(L, index));
    return lua_tonumber(L, index);
}

bool booleanAt(lua_State* L, int index, const std::string& what) {
    if (lua_isnoneornil(L, index)) return false;
    if (!lua_isboolean(L, index)) throw ScriptError(what + " expects a boolean, got " + luaTypeOf(L, index));
    return lua_toboolean(L, index);
}

// pic:flipped(h [, v]): mirrored left to right when h, top to bottom when v.
int flippedImpl(lua_State* L) {
    argCount(L, 2, 1, "pic:flipped(h [, v])");
    const bool h = booleanAt(L, 2, "pic:flipped h"), v = booleanAt(L, 3, "pic:flipped v");
    lua_settop(L, 1);
    return cachedTransform(L, std::string("flip:") + (h ? "h" : "-") + (v ? "v" : "-"), "flipped",
                           [&](const Image& src, Image& out, std::string&) {
                               flipImage(src, h, v, out);
                               return true;
                           });
}
GUARDED(flipped)

// pic:rotated(degrees): turned clockwise.
int rotatedImpl(lua_State* L) {
    argCount(L, 2, 0, "pic:rotated(degrees)");
    const double degrees = numberAt(L, 2, "pic:rotated degrees");
    lua_settop(L, 1);
    double a = std::isfinite(degrees) ? std::fmod(degrees, 360.0) : degrees;
    if (a < 0) a += 360.0;
    return cachedTransform(L, "turn:" + number(a), "rotated", [&](const Image& src, Image& out, std::string& error) {
        return rotateImage(src, a, out, error);
    });
}
GUARDED(rotated)

// pic:scaled(sx [, sy]): magnified (or shrunk) by sx across and sy (sx unless given) down.
int scaledImpl(lua_State* L) {
    const int n = argCount(L, 2, 1, "pic:scaled(sx [, sy])");
    const double sx = numberAt(L, 2, "pic:scaled sx");
    const double sy = n == 3 ? numberAt(L, 3, "pic:scaled sy") : sx;
    lua_settop(L, 1);
    return cachedTransform(L, "scale:" + number(sx) + ":" + number(sy), "scaled",
                           [&](const Image& src, Image& out, std::string& error) {
                               return scaleImage(src, sx, sy, out, error);
                           });
}
GUARDED(scaled)

// Picture.sheet(file or picture, width, height [, {margin = m, spacing = s}]): the frames,
// in reading order, as a list of new Pictures.
int sheetImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    const int n = argCount(L, 3, 1, "Picture.sheet(file or picture, width, height [, {margin = 0, spacing = 0}])");
    Image sheet;
    std::string error;
    if (lua_type(L, 1) == LUA_TSTRING) {
        if (!loadPng(s.loadPath(lua_tostring(L, 1)), sheet, error)) throw ScriptError("Picture.sheet: " + error);
    } else if (handleAt(L, 1, kPictureMeta) != nullptr) {
        sheet = imageOf(s, pictureAt(L, 1, "Picture.sheet"));
    } else {
        throw ScriptError(std::string("Picture.sheet expects a file name or a Picture, got ") + luaTypeOf(L, 1));
    }
    SheetLayout layout;
    layout.width = int32At(L, 2, "Picture.sheet width");
    layout.height = int32At(L, 3, "Picture.sheet height");
    if (n == 4 && !lua_isnil(L, 4)) {
        if (!lua_istable(L, 4)) throw ScriptError(std::string("Picture.sheet expects a table of options, got ") + luaTypeOf(L, 4));
        lua_pushnil(L);
        while (lua_next(L, 4) != 0) {
            lua_pop(L, 1);
            const char* key = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
            if (std::strcmp(key, "margin") != 0 && std::strcmp(key, "spacing") != 0) {
                throw ScriptError(std::string("Picture.sheet: options are margin and spacing, not ") +
                                  (*key != 0 ? key : luaTypeOf(L, -1)) +
                                  didYouMean(key, {"margin", "spacing"}));
            }
        }
        layout.margin = optionalField(L, 4, "margin", 0, "Picture.sheet");
        layout.spacing = optionalField(L, 4, "spacing", 0, "Picture.sheet");
    }
    std::vector<Image> frames;
    if (!cutSheet(sheet, layout, frames, error)) throw ScriptError("Picture.sheet: " + error);
    lua_createtable(L, static_cast<int>(frames.size()), 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        pushPicture(L, frames[i], "Picture.sheet");
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
    return 1;
}
GUARDED(sheet)

}  // namespace

void addPictureTransforms(lua_State* L, int methods, int functions) {
    methods = lua_absindex(L, methods);
    functions = lua_absindex(L, functions);
    const luaL_Reg kMethods[] = {{"flipped", flipped}, {"rotated", rotated}, {"scaled", scaled}, {nullptr, nullptr}};
    lua_pushvalue(L, methods);
    luaL_setfuncs(L, kMethods, 0);
    lua_pop(L, 1);
    lua_pushcfunction(L, sheet);
    lua_setfield(L, functions, "sheet");
}

void forgetTransformsOf(lua_State* L, int index) {
    index = lua_absindex(L, index);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &gTransformsKey) == LUA_TTABLE) {
        lua_pushvalue(L, index);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &gDerivedKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    const int derived = lua_gettop(L);
    lua_pushvalue(L, index);
    if (lua_rawget(L, derived) == LUA_TTABLE) {
        const int from = lua_gettop(L);
        if (lua_rawgetp(L, LUA_REGISTRYINDEX, &gTransformsKey) == LUA_TTABLE) {
            lua_rawgeti(L, from, 1);
            if (lua_rawget(L, -2) == LUA_TTABLE) {
                lua_rawgeti(L, from, 2);
                if (lua_rawget(L, -2) != LUA_TNIL && lua_rawequal(L, -1, index)) {
                    lua_rawgeti(L, from, 2);
                    lua_pushnil(L);
                    lua_rawset(L, -4);
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        lua_pushvalue(L, index);
        lua_pushnil(L);
        lua_rawset(L, derived);
    }
    lua_settop(L, derived - 1);
}

}  // namespace runner
