// The host table, what the scene tells the script about itself, and the Key names.
//
// The host table holds host.args, host.frame, host.time, host.dt, host.mouse, host.pad,
// host.headless, host.rgb and host.pressed.
#include <array>

#include "host/input.h"
#include "runner/lua/binding.h"
#include "runner/lua/keys.h"
#include "runner/lua/wrap.h"

namespace runner {

namespace {

int rgbImpl(lua_State* L) {
    argCount(L, 3, 0, "host.rgb(r, g, b)");
    // A part out of range is an error, as a colour out of range is everywhere else.
    constexpr const char* kParts[] = {"r", "g", "b"};
    int64_t c[3];
    for (int i = 0; i < 3; ++i) {
        const std::string what = std::string("host.rgb ") + kParts[i];
        c[i] = integerAt(L, i + 1, what);
        if (c[i] < 0 || c[i] > 255) throw ScriptError(what + " must be 0 to 255, got " + std::to_string(c[i]));
    }
    lua_pushinteger(L, c[0] << 16 | c[1] << 8 | c[2]);
    return 1;
}
GUARDED(rgb)

// The virtual key behind each script key code; 0 for codes no key has.
const std::array<uint8_t, 256>& virtualKeys() {
    static const std::array<uint8_t, 256> kTable = [] {
        std::array<uint8_t, 256> t{};
        for (const KeyName& k : keyNames()) t[k.code] = k.virtualKey;
        return t;
    }();
    return kTable;
}

uint8_t virtualKeyAt(lua_State* L, const char* what) {
    const int64_t code = integerAt(L, 1, std::string(what) + " key");
    return code >= 0 && code < 256 ? virtualKeys()[static_cast<size_t>(code)] : 0;
}

// What host.pressed and host.press take: a key code, a pad's button as "pad1.a", or a
// mouse button as "mouse1".
struct Control {
    uint8_t virtualKey = 0;    // a key; 0 for a code no key has
    int pad = -1, button = 0;  // a pad's button when pad >= 0
    int mouse = 0;             // a mouse button, 1 to kMouseButtons; 0 for none
};

Control controlAt(lua_State* L, const char* what) {
    Control c;
    const std::string takes = std::string(what) +
                              " takes a key code (Key.Space), a pad button (\"pad1.a\") or a mouse button (\"mouse1\"), got ";
    if (lua_type(L, 1) == LUA_TSTRING) {
        c.mouse = mouseButtonOf(lua_tostring(L, 1));
        if (c.mouse != 0) return c;
        if (!parsePadButton(lua_tostring(L, 1), c.pad, c.button)) {
            std::string names;
            for (const char* b : padButtonNames()) names += std::string(names.empty() ? "" : ", ") + b;
            throw ScriptError(takes + "\"" + lua_tostring(L, 1) + "\" (pads are pad1 to pad" + std::to_string(kMaxPads) +
                              ", buttons " + names + ")");
        }
        return c;
    }
    if (lua_type(L, 1) != LUA_TNUMBER) throw ScriptError(takes + luaTypeOf(L, 1));
    c.virtualKey = virtualKeyAt(L, what);
    return c;
}

// The presses of a mouse button in this frame's edges.
int mousePresses(const Scene::State& s, int button) {
    int n = 0;
    for (const MouseEdge& e : s.frameMouseEdges) n += e.down && e.button == button;
    return n;
}

// host.pressed(key, "pad1.a" or "mouse1"): whether it went down between the frame before
// and this one, and how many times; the same answer all through a frame, as KeyTest's.
int pressedImpl(lua_State* L) {
    argCount(L, 1, 0, "host.pressed(key, \"pad1.a\" or \"mouse1\")");
    const Scene::State& s = stateOf(L);
    const Control c = controlAt(L, "host.pressed");
    const int n = c.mouse != 0 ? mousePresses(s, c.mouse)
                  : c.pad >= 0 ? s.framePadPresses[c.pad][c.button]
                  : c.virtualKey != 0 ? s.framePresses[c.virtualKey]
                                      : 0;
    lua_pushboolean(L, n > 0);
    lua_pushinteger(L, n);
    return 2;
}
GUARDED(pressed)

// The registry key of the host table, which the frames write into whatever the script
// made of the global named host.
char gHostKey;

// host.mouse.x and .y as the host table holds them (the script sets them headless).
void mouseOfHostTable(lua_State* L, int& x, int& y) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &gHostKey);
    lua_pushstring(L, "mouse");
    if (lua_rawget(L, -2) == LUA_TTABLE) {
        lua_pushstring(L, "x");
        lua_rawget(L, -2);
        lua_pushstring(L, "y");
        lua_rawget(L, -3);
        int32_t v = 0;
        if (roundedInt32(L, -2, v)) x = v;
        if (roundedInt32(L, -1, v)) y = v;
        lua_pop(L, 2);
    }
    lua_pop(L, 2);
}

// host.press(key, "pad1.a" or "mouse1" [, x, y]): a tap, as short as a tap can be:
// host.pressed sees it at the next frame, KeyTest (or host.pad) never does; a mouse button's
// is a click (a press and a release) at (x, y), host.mouse's place unless given. For scenes
// that test themselves headless.
int pressImpl(lua_State* L) {
    const char* usage = "host.press(key, \"pad1.a\" or \"mouse1\" [, x, y])";
    const int n = argCount(L, 1, 2, usage);
    Scene::State& s = stateOf(L);
    const Control c = controlAt(L, "host.press");
    if (n > 1 && (c.mouse == 0 || n != 3)) throw ScriptError(std::string("usage: ") + usage + " (x, y for a mouse button only, both)");
    if (c.mouse != 0) {
        int x = 0, y = 0;
        mouseOfHostTable(L, x, y);
        if (n == 3) {
            x = roundedInt32At(L, 2, "host.press x");
            y = roundedInt32At(L, 3, "host.press y");
        }
        if (s.scriptMouseEdges.size() + 2 <= Scene::State::kMaxScriptEdges) {
            s.scriptMouseEdges.push_back(MouseEdge{c.mouse, true, x, y});
            s.scriptMouseEdges.push_back(MouseEdge{c.mouse, false, x, y});
        }
    } else if (c.pad >= 0) {
        uint16_t& n = s.scriptPadPresses[c.pad][c.button];
        if (n < UINT16_MAX) ++n;
    } else if (c.virtualKey != 0) {
        host::input::countKeyPress(c.virtualKey);
    }
    return 0;
}
GUARDED(press)

// The registry key of the table of pad tables, host.pad(1) to host.pad(kMaxPads).
char gPadsKey;

// host.pad(n): pad n's buttons (booleans), axes (numbers) and connected, as at the start
// of this frame. Live they follow the pads; headless they are plain tables the script sets.
int padImpl(lua_State* L) {
    argCount(L, 1, 0, "host.pad(n)");
    const int64_t n = integerAt(L, 1, "host.pad n");
    if (n < 1 || n > kMaxPads) throw ScriptError("host.pad: pads are 1 to " + std::to_string(kMaxPads) + ", not " + std::to_string(n));
    lua_rawgetp(L, LUA_REGISTRYINDEX, &gPadsKey);
    lua_rawgeti(L, -1, n);
    return 1;
}
GUARDED(pad)

const luaL_Reg kHostFunctions[] = {{"rgb", rgb}, {"pressed", pressed}, {"press", press}, {"pad", pad}, {nullptr, nullptr}};

// table[field] = the value on top, table just below it; the value is popped. Raw: the
// tables the frames write are the script's to change (a metatable set on them, a field
// cleared), and no script code may run while a frame starts inside the module.
void setRaw(lua_State* L, const char* field) {
    lua_pushstring(L, field);
    lua_insert(L, -2);
    lua_rawset(L, -3);
}

// Writes a pad's state into the pad table on top of the stack.
void setPadFields(lua_State* L, const PadState& pad) {
    lua_pushboolean(L, pad.connected);
    setRaw(L, "connected");
    const auto buttons = padButtonNames();
    for (size_t b = 0; b < buttons.size(); ++b) {
        lua_pushboolean(L, pad.buttons[b]);
        setRaw(L, buttons[b]);
    }
    const auto axes = padAxisNames();
    for (size_t a = 0; a < axes.size(); ++a) {
        lua_pushnumber(L, pad.axes[a]);
        setRaw(L, axes[a]);
    }
}

void setNumber(lua_State* L, const char* field, double v) {
    lua_pushnumber(L, v);
    setRaw(L, field);
}

// mouse.presses and mouse.releases of the mouse table on top: this frame's edges, each
// {button = n, x = , y = }, in the order they came.
void setMouseEdges(lua_State* L, const std::vector<MouseEdge>& edges) {
    for (const bool down : {true, false}) {
        lua_newtable(L);
        lua_Integer n = 0;
        for (const MouseEdge& e : edges) {
            if (e.down != down) continue;
            lua_createtable(L, 0, 3);
            lua_pushinteger(L, e.button);
            setRaw(L, "button");
            lua_pushinteger(L, e.x);
            setRaw(L, "x");
            lua_pushinteger(L, e.y);
            setRaw(L, "y");
            lua_rawseti(L, -2, ++n);
        }
        setRaw(L, down ? "presses" : "releases");
    }
}

}  // namespace

int luaopen_host(lua_State* L) {
    const Scene::State& s = stateOf(L);
    lua_newtable(L);
    lua_newtable(L);
    for (size_t i = 0; i < s.options.args.size(); ++i) {
        lua_pushstring(L, s.options.args[i].c_str());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
    lua_setfield(L, -2, "args");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "frame");
    setNumber(L, "time", 0);
    setNumber(L, "dt", 0);
    // A plain table: the live window writes it at every frame; headless, the script may.
    lua_newtable(L);
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "x");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "y");
    lua_pushboolean(L, false);
    lua_setfield(L, -2, "left");
    lua_pushboolean(L, false);
    lua_setfield(L, -2, "right");
    setMouseEdges(L, {});
    lua_setfield(L, -2, "mouse");
    lua_pushboolean(L, s.options.headless);
    lua_setfield(L, -2, "headless");
    lua_pushboolean(L, s.options.replaying);
    lua_setfield(L, -2, "replaying");
    luaL_setfuncs(L, kHostFunctions, 0);
    lua_createtable(L, kMaxPads, 0);
    for (int n = 1; n <= kMaxPads; ++n) {
        lua_newtable(L);
        setPadFields(L, PadState{});
        lua_rawseti(L, -2, n);
    }
    lua_rawsetp(L, LUA_REGISTRYINDEX, &gPadsKey);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &gHostKey);
    return 1;
}

void refreshHostFields(lua_State* L, const Scene::State& s) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &gHostKey);
    lua_pushinteger(L, s.frames);
    setRaw(L, "frame");
    setNumber(L, "time", (s.frameTick - Scene::State::kStartMs) / 1000.0);
    setNumber(L, "dt", s.previousFrameTick != 0 ? (s.frameTick - s.previousFrameTick) / 1000.0 : 0.0);
    MouseState m;
    bool live = false;
    for (const auto& p : s.presenters) live = live || p->mouse(m);
    if (rawField(L, -1, "mouse") == LUA_TTABLE) {
        if (live) {
            lua_pushinteger(L, m.x);
            setRaw(L, "x");
            lua_pushinteger(L, m.y);
            setRaw(L, "y");
            lua_pushboolean(L, m.left);
            setRaw(L, "left");
            lua_pushboolean(L, m.right);
            setRaw(L, "right");
        }
        setMouseEdges(L, s.frameMouseEdges);
    }
    lua_pop(L, 2);
    PadStates pads;
    bool livePads = false;
    for (const auto& p : s.presenters) livePads = livePads || p->pads(pads);
    if (livePads) {
        lua_rawgetp(L, LUA_REGISTRYINDEX, &gPadsKey);
        for (int n = 0; n < kMaxPads; ++n) {
            lua_rawgeti(L, -1, n + 1);
            setPadFields(L, pads[static_cast<size_t>(n)]);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
}

int luaopen_key(lua_State* L) {
    lua_newtable(L);
    for (const KeyName& k : keyNames()) {
        lua_pushinteger(L, k.code);
        lua_setfield(L, -2, k.name);
    }
    refuseUnknownKeys(L, -1, "Key");
    return 1;
}

}  // namespace runner
