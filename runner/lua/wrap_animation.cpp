// sprite:play and sprite:stop: a sprite's Image animated from a list of frames.
//
// Animations run on the frame clock, not the wall clock: at every frame (each NextFrame
// the module raises, before the script's handler) every playing animation moves on by the
// raising surface's FrameSpeed in sixtieths of a second (FrameSpeed 0 counts as 1), so a
// scene shows the same frame of an animation at the same frame headless and live, however
// late a live frame comes. The frame shown is floor(elapsed * fps) of the list, wrapped
// (loop), bounced (pingpong: 1, 2, ..., n, n-1, ..., 2, 1, 2, ...) or held at its end.
// Image is set only when the frame shown changes; a script that sets Image itself while
// an animation plays is overridden at the animation's next change.
// An animation ends when its sprite leaves its surface (Close).
#include <cmath>
#include <cstring>

#include "runner/lua/binding.h"
#include "runner/lua/wrap.h"

namespace runner {

namespace {

// The registry key of the animations: sprite userdata -> {frames, fps, loop, pingpong,
// elapsed (sixtieths of a second), shown (the frame's index from 0), hold (the next frame
// is the animation's first)}. The sprite's
// userdata is held while it plays.
char gAnimationsKey;

void pushAnimations(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &gAnimationsKey) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &gAnimationsKey);
}

Handle& spriteAt(lua_State* L, const char* what) {
    Handle* h = objectOfTypeAt(L, 1, typeMeta(kSpriteType).c_str());
    if (h == nullptr) throw ScriptError(std::string(what) + " must be called on a Sprite (sprite:" + what + "(...)), not on " + luaTypeOf(L, 1));
    if (h->ref == nullptr || !stateOf(L).host.alive(h->ref)) throw ScriptError(std::string(what) + ": the Sprite is gone");
    return *h;
}

bool setImage(Scene::State& s, HostRef sprite, HostRef picture) {
    ModuleCall call(s);
    try {
        s.host.set(sprite, kImageProperty, host::Value::object(picture, host::ValueType::Picture));
        return true;
    } catch (const host::CallError& e) {
        s.fail(std::string("spritehost: an animation could not set its sprite's Image: ") + e.what());
        return false;
    }
}

// The frame to show after `step` steps of an animation of n frames; `over`: it has ended.
int frameAt(long long step, int n, bool loop, bool pingpong, bool& over) {
    over = false;
    if (n == 1) {
        over = !loop;
        return 0;
    }
    if (pingpong) {
        const long long period = 2LL * n - 2;
        if (!loop && step >= period) {
            over = true;
            return 0;
        }
        const long long p = step % period;
        return static_cast<int>(p < n ? p : period - p);
    }
    if (!loop && step >= n - 1) {
        over = true;
        return n - 1;
    }
    return static_cast<int>(step % n);
}

bool flagField(lua_State* L, int table, const char* field, bool fallback) {
    const int type = rawField(L, table, field);
    bool v = fallback;
    if (type == LUA_TBOOLEAN) {
        v = lua_toboolean(L, -1);
    } else if (type != LUA_TNIL) {
        throw ScriptError(std::string("sprite:play option ") + field + " expects a boolean, got " + luaTypeOf(L, -1));
    }
    lua_pop(L, 1);
    return v;
}

// sprite:play(frames, fps [, {loop = true, pingpong = false}])
int playImpl(lua_State* L) {
    const int n = argCount(L, 3, 1, "sprite:play(frames, fps [, {loop = true, pingpong = false}])");
    Scene::State& s = stateOf(L);
    Handle& self = spriteAt(L, "play");
    if (!lua_istable(L, 2)) throw ScriptError(std::string("sprite:play expects a list of Pictures, got ") + luaTypeOf(L, 2));
    const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, 2));
    if (count < 1) throw ScriptError("sprite:play: the list of frames is empty");
    if (lua_type(L, 3) != LUA_TNUMBER) throw ScriptError(std::string("sprite:play expects frames per second, got ") + luaTypeOf(L, 3));
    const double fps = lua_tonumber(L, 3);
    if (!(fps > 0) || !std::isfinite(fps)) throw ScriptError("sprite:play: frames per second must be a number above 0");
    bool loop = true, pingpong = false;
    if (n == 4 && !lua_isnil(L, 4)) {
        if (!lua_istable(L, 4)) throw ScriptError(std::string("sprite:play expects a table of options, got ") + luaTypeOf(L, 4));
        lua_pushnil(L);
        while (lua_next(L, 4) != 0) {
            lua_pop(L, 1);
            const char* key = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
            if (std::strcmp(key, "loop") != 0 && std::strcmp(key, "pingpong") != 0) {
                throw ScriptError(std::string("sprite:play: options are loop and pingpong, not ") +
                                  (*key != 0 ? key : luaTypeOf(L, -1)) + didYouMean(key, {"loop", "pingpong"}));
            }
        }
        loop = flagField(L, 4, "loop", true);
        pingpong = flagField(L, 4, "pingpong", false);
    }
    lua_createtable(L, static_cast<int>(count), 0);  // the list as given now
    const int frames = lua_gettop(L);
    for (lua_Integer i = 1; i <= count; ++i) {
        lua_rawgeti(L, 2, i);
        Handle* h = handleAt(L, -1, kPictureMeta);
        if (h == nullptr || h->ref == nullptr) {
            throw ScriptError("sprite:play: frame " + std::to_string(i) + " is " + luaTypeOf(L, -1) + ", not a Picture");
        }
        lua_rawseti(L, frames, i);
    }
    lua_createtable(L, 0, 6);
    lua_pushvalue(L, frames);
    lua_setfield(L, -2, "frames");
    lua_pushnumber(L, fps);
    lua_setfield(L, -2, "fps");
    lua_pushboolean(L, loop);
    lua_setfield(L, -2, "loop");
    lua_pushboolean(L, pingpong);
    lua_setfield(L, -2, "pingpong");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "elapsed");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "shown");
    // Played between frames (no module routine under way), the next frame is the first to
    // show frame 1; played within a frame (a handler), this frame is.
    lua_pushboolean(L, s.moduleDepth == 0);
    lua_setfield(L, -2, "hold");
    const int animation = lua_gettop(L);
    pushAnimations(L);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, animation);
    lua_rawset(L, -3);
    lua_rawgeti(L, frames, 1);
    checkStart(s, false);
    setImage(s, self.ref, handleAt(L, -1, kPictureMeta)->ref);
    checkEnd(s);
    return 0;
}
GUARDED(play)

// sprite:stop(): the animation ends; Image keeps the frame it shows.
int stopImpl(lua_State* L) {
    argCount(L, 1, 0, "sprite:stop()");
    spriteAt(L, "stop");
    pushAnimations(L);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    lua_rawset(L, -3);
    return 0;
}
GUARDED(stop)

lua_Integer integerField(lua_State* L, int table, const char* field) {
    lua_getfield(L, table, field);
    const lua_Integer v = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return v;
}

}  // namespace

void addSpriteMethods(lua_State* L, int members) {
    members = lua_absindex(L, members);
    lua_pushcfunction(L, play);
    lua_setfield(L, members, "play");
    lua_pushcfunction(L, stop);
    lua_setfield(L, members, "stop");
}

void advanceAnimations(lua_State* L, Scene::State& s, HostRef control) {
    const int top = lua_gettop(L);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &gAnimationsKey) != LUA_TTABLE || (lua_pushnil(L), lua_next(L, -2) == 0)) {
        lua_settop(L, top);
        return;
    }
    lua_settop(L, top + 1);
    int32_t speed = 1;
    try {
        speed = s.host.get(control, "FrameSpeed").integer;
    } catch (const host::CallError&) {
    }
    if (speed < 1) speed = 1;
    const int animations = top + 1;
    // Those that ended, or whose sprite is gone, are taken out after the walk: lua_next
    // allows no new keys, and what setting Image runs may start another animation.
    lua_newtable(L);
    const int done = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, animations) != 0) {
        const int animation = lua_gettop(L), sprite = animation - 1;
        Handle* h = objectOfTypeAt(L, sprite, typeMeta(kSpriteType).c_str());
        // A sprite no surface holds any more (closed) has no animation: kept, it would
        // keep the sprite and its frames alive, and move on unseen, to the scene's end.
        if (h == nullptr || h->ref == nullptr || !s.host.alive(h->ref) || s.host.moduleLocks(h->ref) == 0) {
            lua_pushvalue(L, sprite);
            lua_rawseti(L, done, static_cast<lua_Integer>(lua_rawlen(L, done)) + 1);
            lua_pop(L, 1);
            continue;
        }
        lua_getfield(L, animation, "hold");
        const bool hold = lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (hold) {
            lua_pushboolean(L, false);
            lua_setfield(L, animation, "hold");
        }
        const lua_Integer elapsed = integerField(L, animation, "elapsed") + (hold ? 0 : speed);
        lua_pushinteger(L, elapsed);
        lua_setfield(L, animation, "elapsed");
        lua_getfield(L, animation, "fps");
        const double fps = lua_tonumber(L, -1);
        lua_getfield(L, animation, "loop");
        const bool loop = lua_toboolean(L, -1);
        lua_getfield(L, animation, "pingpong");
        const bool pingpong = lua_toboolean(L, -1);
        lua_getfield(L, animation, "frames");
        const int frames = lua_gettop(L);
        const int count = static_cast<int>(lua_rawlen(L, frames));
        const auto step = static_cast<long long>(std::floor(static_cast<double>(elapsed) * fps / 60.0 + 1e-9));
        bool over = false;
        const int index = frameAt(step, count, loop, pingpong, over);
        if (index != integerField(L, animation, "shown")) {
            lua_pushinteger(L, index);
            lua_setfield(L, animation, "shown");
            lua_rawgeti(L, frames, index + 1);
            Handle* pic = handleAt(L, -1, kPictureMeta);
            if (pic != nullptr && !setImage(s, h->ref, pic->ref)) break;
        }
        if (over) {
            lua_pushvalue(L, sprite);
            lua_rawseti(L, done, static_cast<lua_Integer>(lua_rawlen(L, done)) + 1);
        }
        lua_settop(L, sprite);
    }
    for (lua_Integer i = 1, n = static_cast<lua_Integer>(lua_rawlen(L, done)); i <= n; ++i) {
        lua_rawgeti(L, done, i);
        lua_pushnil(L);
        lua_rawset(L, animations);
    }
    lua_settop(L, top);
}

}  // namespace runner
