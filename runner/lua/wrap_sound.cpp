// Sound and Music: sounds made from samples or loaded from files, and the music track.
//
// Sounds come from samples or from .wav and .ogg files and play on the scene's mixer at the
// scene's time (headless: frame-exact on the manual clock); the one music track loops.
#include <algorithm>
#include <cmath>
#include <new>

#include "runner/lua/binding.h"
#include "runner/lua/wrap.h"
#include "runner/media/sound.h"

namespace runner {

namespace {

constexpr const char* kSoundMeta = "ss:Sound";
constexpr const char* kMusicMeta = "ss:Music";

// Collected, a handle lets go of its sound (an empty one has nothing left to free), so a
// __gc called twice, or by the script itself, leaves a handle that is merely gone.
struct SoundHandle {
    std::shared_ptr<const media::Sound> sound;
};

void pushSound(lua_State* L, std::shared_ptr<const media::Sound> sound, const char* meta) {
    if (stateOf(L).ended) throw Raise{&gDoneSentinel};  // it would never be collected
    auto* h = static_cast<SoundHandle*>(lua_newuserdatauv(L, sizeof(SoundHandle), 0));
    new (h) SoundHandle{std::move(sound)};
    luaL_setmetatable(L, meta);
}

const std::shared_ptr<const media::Sound>& soundAt(lua_State* L, const char* meta, const char* usage) {
    auto* h = static_cast<SoundHandle*>(luaL_testudata(L, 1, meta));
    if (h == nullptr) throw ScriptError(std::string("usage: ") + usage);
    if (!h->sound) throw ScriptError(std::string(usage) + ": the sound is gone");
    return h->sound;
}

// A Sound's or a Music's handle at index, or null; its type's name in name.
SoundHandle* anySoundAt(lua_State* L, int index, const char*& name) {
    if (auto* h = static_cast<SoundHandle*>(luaL_testudata(L, index, kMusicMeta))) {
        name = "Music";
        return h;
    }
    name = "Sound";
    return static_cast<SoundHandle*>(luaL_testudata(L, index, kSoundMeta));
}

// An optional number argument, clamped to [low, high] (a volume or pan computed from a
// position may stray past the edge); fallback when it is absent or nil.
double numberIn(lua_State* L, int index, double low, double high, double fallback, const std::string& what) {
    if (lua_isnoneornil(L, index)) return fallback;
    if (lua_type(L, index) != LUA_TNUMBER) throw ScriptError(what + " expects a number, got " + luaTypeOf(L, index));
    const double v = lua_tonumber(L, index);
    if (std::isnan(v)) throw ScriptError(what + " expects a number, got NaN");
    return std::clamp(v, low, high);
}

// X.load(path) for Sound and Music: decoded whole at the mixer's rate.
std::shared_ptr<const media::Sound> loadArgument(lua_State* L, const char* what) {
    Scene::State& s = stateOf(L);
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING) throw ScriptError(std::string("usage: ") + what + "(\"file.wav\" or \"file.ogg\")");
    s.startLiveAudio();
    std::string error;
    auto sound = media::loadSound(s.loadPath(lua_tostring(L, 1)), s.mixer.rate(), s.mixer.channels(), error);
    if (!sound) throw ScriptError(std::string(what) + ": " + error);
    return sound;
}

// X.fromSamples(samples, rate): a table of numbers -1 to 1, mono.
std::shared_ptr<const media::Sound> samplesArgument(lua_State* L, const char* what) {
    argCount(L, 2, 0, (std::string(what) + "(samples, rate)").c_str());
    if (!lua_istable(L, 1)) throw ScriptError(std::string(what) + " expects a table of samples, got " + luaTypeOf(L, 1));
    const int64_t rate = integerAt(L, 2, std::string(what) + " rate");
    if (rate < 1 || rate > media::kMaxSoundRate) {
        throw ScriptError(std::string(what) + ": the rate is 1 to " + std::to_string(media::kMaxSoundRate) + " Hz, not " +
                          std::to_string(rate));
    }
    // The samples run from 1 to the largest whole-number key; a nil before it is a hole
    // (the table's length alone may end at the hole or pass over it).
    lua_Integer n = 0;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        lua_pop(L, 1);
        if (lua_isinteger(L, -1) && lua_tointeger(L, -1) > n) n = lua_tointeger(L, -1);
    }
    std::vector<float> samples;
    samples.reserve(static_cast<size_t>(n));
    for (lua_Integer i = 1; i <= n; ++i) {
        const int type = lua_rawgeti(L, 1, i);
        if (type == LUA_TNIL) {
            throw ScriptError(std::string(what) + ": the list of samples has a hole at " + std::to_string(i) +
                              " (nil before sample " + std::to_string(n) + ")");
        }
        if (type != LUA_TNUMBER) {
            throw ScriptError(std::string(what) + ": sample " + std::to_string(i) + " is a " + luaTypeOf(L, -1) +
                              ", not a number");
        }
        samples.push_back(static_cast<float>(lua_tonumber(L, -1)));
        lua_pop(L, 1);
    }
    std::string error;
    auto sound = media::soundFromSamples(std::move(samples), static_cast<int>(rate), error);
    if (!sound) throw ScriptError(std::string(what) + ": " + error);
    stateOf(L).startLiveAudio();
    return sound;
}

// What the two tables make: Sound's sounds, Music's tracks (the upvalue of X.load and
// X.fromSamples).
struct Kind {
    const char* meta;
    const char* load;         // "Sound.load"
    const char* fromSamples;  // "Sound.fromSamples"
};
constexpr Kind kSound{kSoundMeta, "Sound.load", "Sound.fromSamples"};
constexpr Kind kMusic{kMusicMeta, "Music.load", "Music.fromSamples"};

const Kind& kindOf(lua_State* L) { return *static_cast<const Kind*>(lua_touserdata(L, lua_upvalueindex(1))); }

int loadImpl(lua_State* L) {
    const Kind& k = kindOf(L);
    pushSound(L, loadArgument(L, k.load), k.meta);
    return 1;
}
GUARDED(load)

int fromSamplesImpl(lua_State* L) {
    const Kind& k = kindOf(L);
    pushSound(L, samplesArgument(L, k.fromSamples), k.meta);
    return 1;
}
GUARDED(fromSamples)

// snd:play([volume [, pan]]): from its start, now; sounds overlap, each play on its own.
int soundPlayImpl(lua_State* L) {
    argCount(L, 1, 2, "snd:play([volume [, pan]])");
    Scene::State& s = stateOf(L);
    const auto& sound = soundAt(L, kSoundMeta, "snd:play([volume [, pan]])");
    const double volume = numberIn(L, 2, 0, 1, 1, "snd:play volume");
    const double pan = numberIn(L, 3, -1, 1, 0, "snd:play pan");
    s.mixer.play(sound, volume, pan, s.soundTime());
    return 0;
}
GUARDED(soundPlay)

// snd:stop(): every play of the sound still sounding ends now.
int soundStopImpl(lua_State* L) {
    argCount(L, 1, 0, "snd:stop()");
    Scene::State& s = stateOf(L);
    s.mixer.stop(soundAt(L, kSoundMeta, "snd:stop()").get(), s.soundTime());
    return 0;
}
GUARDED(soundStop)

// music:play([volume]): this track, looping, in place of any music before.
int musicPlayImpl(lua_State* L) {
    argCount(L, 1, 1, "music:play([volume])");
    Scene::State& s = stateOf(L);
    const auto& track = soundAt(L, kMusicMeta, "music:play([volume])");
    s.mixer.playMusic(track, numberIn(L, 2, 0, 1, 1, "music:play volume"), s.soundTime());
    s.music = track.get();
    return 0;
}
GUARDED(musicPlay)

// music:stop(): ends the music if this track is the one playing.
int musicStopImpl(lua_State* L) {
    argCount(L, 1, 0, "music:stop()");
    Scene::State& s = stateOf(L);
    if (soundAt(L, kMusicMeta, "music:stop()").get() == s.music) {
        s.mixer.stopMusic(s.soundTime());
        s.music = nullptr;
    }
    return 0;
}
GUARDED(musicStop)

// __index of both: the methods (upvalue 1), and duration, the length in seconds.
int soundIndexImpl(lua_State* L) {
    const char* type = nullptr;
    SoundHandle* h = anySoundAt(L, 1, type);
    if (h == nullptr) throw ScriptError(std::string("Sound members are read from a Sound or a Music, not from ") + luaTypeOf(L, 1));
    if (lua_type(L, 2) != LUA_TSTRING) throw ScriptError(std::string(type) + " has members by name only");
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    const std::string key = lua_tostring(L, 2);
    if (key == "duration") {
        if (!h->sound) throw ScriptError(std::string(type) + ".duration: the sound is gone");
        lua_pushnumber(L, static_cast<double>(h->sound->frames()) / h->sound->rate);
        return 1;
    }
    throw ScriptError(std::string(type) + " has no member " + key);
}
GUARDED(soundIndex)

// __newindex of both: nothing is set on a sound.
int soundNewIndexImpl(lua_State* L) {
    const char* type = nullptr;
    if (anySoundAt(L, 1, type) == nullptr) throw ScriptError("Sound members are set on a Sound or a Music");
    const std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    if (key == "duration") throw ScriptError(std::string(type) + ".duration is read-only (the length of the sound)");
    throw ScriptError(std::string(type) + " has no field " + (key.empty() ? std::string("of that kind") : key) +
                      " to set (its members: play, stop, duration)");
}
GUARDED(soundNewIndex)

int soundGc(lua_State* L) {
    const char* type = nullptr;
    if (SoundHandle* h = anySoundAt(L, 1, type)) h->sound.reset();
    return 0;
}

int soundToString(lua_State* L) {
    const char* type = nullptr;
    const SoundHandle* h = anySoundAt(L, 1, type);
    if (h == nullptr || !h->sound) {
        lua_pushfstring(L, "%s: gone", type);
    } else {
        lua_pushfstring(L, "%s: %f s", type, static_cast<double>(h->sound->frames()) / h->sound->rate);
    }
    return 1;
}

const luaL_Reg kFunctions[] = {{"load", load}, {"fromSamples", fromSamples}, {nullptr, nullptr}};
const luaL_Reg kSoundMethods[] = {{"play", soundPlay}, {"stop", soundStop}, {nullptr, nullptr}};
const luaL_Reg kMusicMethods[] = {{"play", musicPlay}, {"stop", musicStop}, {nullptr, nullptr}};
const luaL_Reg kMetamethods[] = {{"__index", soundIndex}, {"__newindex", soundNewIndex}, {nullptr, nullptr}};

void makeMetatable(lua_State* L, const char* meta, const char* name, const luaL_Reg* methods) {
    luaL_newmetatable(L, meta);
    lua_pushstring(L, name);
    lua_setfield(L, -2, "__name");
    lua_pushcfunction(L, soundGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, soundToString);
    lua_setfield(L, -2, "__tostring");
    lua_newtable(L);
    luaL_setfuncs(L, methods, 0);
    luaL_setfuncs(L, kMetamethods, 1);
    lua_pop(L, 1);
}

}  // namespace

namespace {

int openKind(lua_State* L, const Kind& kind, const char* name, const luaL_Reg* methods) {
    makeMetatable(L, kind.meta, name, methods);
    lua_newtable(L);
    lua_pushlightuserdata(L, const_cast<Kind*>(&kind));
    luaL_setfuncs(L, kFunctions, 1);
    return 1;
}

}  // namespace

int luaopen_sound(lua_State* L) { return openKind(L, kSound, "Sound", kSoundMethods); }
int luaopen_music(lua_State* L) { return openKind(L, kMusic, "Music", kMusicMethods); }

}  // namespace runner
