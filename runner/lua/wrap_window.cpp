// Window: the host windows a scene opens controls on, made by Window{...}.
//
// The window made first is the one presented.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "runner/lua/binding.h"
#include "runner/lua/wrap.h"

namespace runner {

namespace {

constexpr const char* kWindowFields[] = {"width", "height", "fill", "title"};
// What win.<name> reads besides the methods.
constexpr const char* kWindowFieldsRead[] = {"width", "height", "title"};

// Every key of the options table at index 2 is one of kWindowFields.
void checkWindowFields(lua_State* L) {
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TSTRING) throw ScriptError("Window: fields are named");
        const std::string key = lua_tostring(L, -1);
        const std::vector<std::string_view> names(std::begin(kWindowFields), std::end(kWindowFields));
        if (std::find(names.begin(), names.end(), key) == names.end()) {
            throw ScriptError("Window has no field " + key + didYouMean(key, names));
        }
    }
}

// Window{width, height, fill, title}; the defaults are 640 x 480, black, no title (the
// live window then names the scene).
int windowNewImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    // Window{...} and Window({...}) alike; called through the table's __call, so the
    // options are the second argument.
    const int t = lua_gettop(L);
    if (t < 2 || !lua_istable(L, 2)) {
        throw ScriptError("usage: Window{width = W, height = H [, fill = colour] [, title = \"text\"]}");
    }
    checkWindowFields(L);
    const int32_t w = optionalField(L, 2, "width", 640, "Window");
    const int32_t h = optionalField(L, 2, "height", 480, "Window");
    rawField(L, 2, "fill");
    const uint32_t fill = lua_isnil(L, -1) ? 0 : colourAt(L, -1, "Window fill");
    lua_pop(L, 1);
    std::string title;
    rawField(L, 2, "title");
    if (lua_type(L, -1) == LUA_TSTRING) {
        title = lua_tostring(L, -1);
    } else if (!lua_isnil(L, -1)) {
        throw ScriptError(std::string("Window title must be a string, got ") + luaTypeOf(L, -1));
    }
    lua_pop(L, 1);
    if (w < 1 || h < 1 || w > 4096 || h > 4096) throw ScriptError("Window: size must be 1 to 4096 each way");
    host::Window* window = nullptr;
    try {
        window = &s.host.newWindow(w, h, fill);
    } catch (const host::CallError& e) {
        throw ScriptError(std::string("Window: ") + e.what());
    }
    window->setTitle(std::move(title));
    s.windows.push_back(window);
    auto* wh = static_cast<WindowHandle*>(lua_newuserdatauv(L, sizeof(WindowHandle), 0));
    wh->window = window;
    luaL_setmetatable(L, kWindowMeta);
    return 1;
}
GUARDED(windowNew)

int windowIndexImpl(lua_State* L) {
    auto* wh = static_cast<WindowHandle*>(luaL_testudata(L, 1, kWindowMeta));
    if (wh == nullptr) throw ScriptError(std::string("Window members are read from a Window, not from ") + luaTypeOf(L, 1));
    if (lua_type(L, 2) != LUA_TSTRING) throw ScriptError("Window has members by name only");
    const std::string key = lua_tostring(L, 2);
    if (key == "width" || key == "height") {
        lua_pushinteger(L, key == "width" ? wh->window->width() : wh->window->height());
        return 1;
    }
    if (key == "title") {
        lua_pushstring(L, wh->window->title().c_str());
        return 1;
    }
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    std::vector<std::string_view> names(std::begin(kWindowFieldsRead), std::end(kWindowFieldsRead));
    lua_pushnil(L);
    while (lua_next(L, lua_upvalueindex(1)) != 0) {
        lua_pop(L, 1);
        names.emplace_back(lua_tostring(L, -1));  // the methods table keeps its keys
    }
    throw ScriptError("Window has no member " + key + didYouMean(key, names));
}
GUARDED(windowIndex)

WindowHandle& windowAt(lua_State* L, const char* usage) {
    auto* wh = static_cast<WindowHandle*>(luaL_testudata(L, 1, kWindowMeta));
    if (wh == nullptr) throw ScriptError(std::string("usage: ") + usage);
    return *wh;
}

// window:pixel(x, y): the presented pixel, 0xRRGGBB (nil outside).
int windowPixelImpl(lua_State* L) {
    WindowHandle& wh = windowAt(L, "window:pixel(x, y)");
    const uint32_t v = wh.window->pixel(int32At(L, 2, "pixel x"), int32At(L, 3, "pixel y"));
    if (v == 0xFFFFFFFFu) {
        lua_pushnil(L);
    } else {
        lua_pushinteger(L, v & 0x00FFFFFFu);
    }
    return 1;
}
GUARDED(windowPixel)

// window:capture(): a new Picture of the window's pixels as they are now.
int windowCaptureImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    argCount(L, 1, 0, "window:capture()");
    const host::Window& w = *windowAt(L, "window:capture()").window;
    HostRef picture = s.host.newPicture(w.width(), w.height());
    if (picture == nullptr) throw ScriptError("window:capture: no picture of the window's size could be made");
    uint32_t* to = s.host.pictureBits(picture);
    const uint32_t* from = w.bits();  // with what the platform still held
    const size_t count = static_cast<size_t>(w.width()) * w.height();
    for (size_t i = 0; i < count; ++i) to[i] = from[i] & 0x00FFFFFFu;
    pushObject(L, picture, true);
    return 1;
}
GUARDED(windowCapture)

const luaL_Reg kWindowMethods[] = {{"pixel", windowPixel}, {"capture", windowCapture}, {nullptr, nullptr}};
// The table of methods is the upvalue of __index.
const luaL_Reg kWindowMetamethods[] = {{"__index", windowIndex}, {nullptr, nullptr}};
const luaL_Reg kWindowConstructor[] = {{"__call", windowNew}, {nullptr, nullptr}};

}  // namespace

int luaopen_window(lua_State* L) {
    luaL_newmetatable(L, kWindowMeta);
    lua_newtable(L);  // window:<Control>{...} for every control type registered, and the methods
    for (const host::TypeInfo& t : stateOf(L).host.types()) {
        if (!t.isControl) continue;
        pushControlConstructor(L, t);
        lua_setfield(L, -2, t.name.c_str());
    }
    luaL_setfuncs(L, kWindowMethods, 0);
    luaL_setfuncs(L, kWindowMetamethods, 1);
    lua_pop(L, 1);
    lua_newtable(L);  // Window{...} and Window({...})
    lua_newtable(L);
    luaL_setfuncs(L, kWindowConstructor, 0);
    lua_setmetatable(L, -2);
    return 1;
}

}  // namespace runner
