// Picture and Graphics: pictures made, loaded and saved by the script, and their drawing.
//
// Both share the drawing methods, text among them; a Graphics is the g a PaintTile handler
// is given.
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "runner/draw/canvas.h"
#include "runner/draw/image_io.h"
#include "runner/draw/text.h"
#include "runner/lua/binding.h"
#include "runner/lua/lua_memory.h"
#include "runner/lua/wrap.h"

namespace runner {

namespace {

// The width (or height) of the bitmap behind a device context: GetPixel answers
// CLR_INVALID past its edge, so a binary search finds it.
int drawableExtent(HDC dc, bool width) {
    // Probes along the top row for the width and down the left column for the height.
    auto inside = [&](int v) { return GetPixel(dc, width ? v : 0, width ? 0 : v) != CLR_INVALID; };
    // No context, or nothing readable at the origin, gives 0. The null test comes first, so
    // GetPixel is never asked about a null dc here.
    if (dc == nullptr || !inside(0)) return 0;
    int low = 0, high = 1;  // inside(low), and high is probed next
    // Doubles high until it lands outside. For a width of 100 the probes at 1, 2, 4 up to 64
    // succeed and 128 fails, leaving low = 64 and high = 128. The search gives up at 32768, which
    // is then taken as outside without a probe, so the answer is at most 32768.
    while (high < (1 << 15) && inside(high)) {
        low = high;
        high *= 2;
    }
    // Here low is inside and high counts as outside, and each step keeps that while halving the
    // gap. With 64 and 128 the middles are 96, 112, 104, 100, 98 and 99, ending at low = 99 and
    // high = 100.
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        if (inside(mid)) {
            low = mid;
        } else {
            high = mid;
        }
    }
    // low is the last coordinate inside, counted from 0, so the extent is one more: 99 gives 100.
    return low + 1;
}

// The canvas of the Picture or Graphics at index. writes: the call draws, so what was
// made from the picture (pic:flipped ...) no longer shows it and is let go.
Canvas canvasAt(lua_State* L, int index, const char* what, bool writes = true) {
    // Tries the two kinds of handle in turn, and an object that is neither gets the error at the
    // end, which shows the colon call. A handle whose ref is null or no longer alive in the host
    // throws before its pixels or context are asked for.
    Scene::State& s = stateOf(L);
    if (Handle* h = handleAt(L, index, kPictureMeta)) {
        if (h->ref == nullptr || !s.host.alive(h->ref)) throw ScriptError(std::string(what) + ": the picture is gone");
        // Runs before the caller has drawn anything, so a call that fails later on a bad argument
        // has already dropped the cached results; they are simply made again when next asked for.
        if (writes) forgetTransformsOf(L, index);
        return Canvas(s.host.pictureBits(h->ref), s.host.pictureWidth(h->ref), s.host.pictureHeight(h->ref));
    }
    if (Handle* h = handleAt(L, index, kGraphicsMeta)) {
        if (h->ref == nullptr || !s.host.alive(h->ref)) {
            throw ScriptError(std::string(what) + ": a graphics object serves only within the handler it was given to");
        }
        HDC dc = s.host.graphicsDC(h->ref);
        // The extents are searched for afresh on every call with a Graphics, each costing a run of
        // GetPixel probes.
        return Canvas(dc, drawableExtent(dc, true), drawableExtent(dc, false));
    }
    throw ScriptError(std::string(what) + " must be called on a Picture or a Graphics (g:" + what + "(...))");
}

// The four numbers at 2 to 5 (a rectangle, or a line's two ends), each at its nearest
// pixel, read in order so that an error names the first bad one ("fillRect width").
constexpr const char* kRectNames[] = {"x", "y", "width", "height"};
constexpr const char* kLineNames[] = {"x0", "y0", "x1", "y1"};
// Index 1 holds the object itself, so v[i] comes from index 2 + i. Taking names as a reference to
// an array of four makes a table of another length fail to compile.
std::array<int32_t, 4> fourPixelsAt(lua_State* L, const char* call, const char* const (&names)[4]) {
    std::array<int32_t, 4> v{};
    for (int i = 0; i < 4; ++i) {
        if (!pixelOf(L, 2 + i, v[i])) throw ScriptError(pixelError(L, 2 + i, std::string(call) + " " + names[i]));
    }
    return v;
}

// The drawing functions share this order: count the arguments, resolve the canvas, read the
// coordinates, then the colour. Nothing is drawn until each argument has been accepted, since the
// helpers report a bad one by throwing.
int fillRectImpl(lua_State* L) {
    argCount(L, 6, 0, "g:fillRect(x, y, width, height, colour)");
    Canvas c = canvasAt(L, 1, "fillRect");
    const auto [a0, a1, a2, a3] = fourPixelsAt(L, "fillRect", kRectNames);
    c.fillRect(a0, a1, a2, a3, colourAt(L, 6, "fillRect"));
    return 0;
}
// The bodies are named with Impl and throw ScriptError; the tables further down register the name
// given here, without Impl.
GUARDED(fillRect)

int fillOvalImpl(lua_State* L) {
    argCount(L, 6, 0, "g:fillOval(x, y, width, height, colour)");
    Canvas c = canvasAt(L, 1, "fillOval");
    const auto [a0, a1, a2, a3] = fourPixelsAt(L, "fillOval", kRectNames);
    c.fillOval(a0, a1, a2, a3, colourAt(L, 6, "fillOval"));
    return 0;
}
GUARDED(fillOval)

int lineImpl(lua_State* L) {
    argCount(L, 6, 0, "g:line(x0, y0, x1, y1, colour)");
    Canvas c = canvasAt(L, 1, "line");
    // The last two numbers are the far end of the line, not a size, hence the other set of names
    // for errors.
    const auto [a0, a1, a2, a3] = fourPixelsAt(L, "line", kLineNames);
    c.line(a0, a1, a2, a3, colourAt(L, 6, "line"));
    return 0;
}
GUARDED(line)

int clearImpl(lua_State* L) {
    argCount(L, 2, 0, "g:clear(colour)");
    Canvas c = canvasAt(L, 1, "clear");
    // 1 << 15 is the largest extent drawableExtent can report and is above the 8192 that
    // Picture.new allows, so the rectangle covers the canvas without its size being looked up.
    c.fillRect(0, 0, 1 << 15, 1 << 15, colourAt(L, 2, "clear"));
    return 0;
}
GUARDED(clear)

int pixelImpl(lua_State* L) {
    const int n = argCount(L, 3, 1, "g:pixel(x, y) or g:pixel(x, y, colour)");
    // Only the form with a colour draws. A plain read passes false, so reading pixels in a loop
    // does not throw away the picture's cached transforms.
    Canvas c = canvasAt(L, 1, "pixel", n == 4);
    const int x = pixelAt(L, 2, "pixel x"), y = pixelAt(L, 3, "pixel y");
    if (n == 4) {
        c.setPixel(x, y, colourAt(L, 4, "pixel"));
        return 0;
    }
    const uint32_t v = c.pixel(x, y);
    // All bits set is the canvas's answer for no pixel, and the script sees it as nil rather than
    // as a number.
    if (v == 0xFFFFFFFFu) {
        lua_pushnil(L);
    } else {
        lua_pushinteger(L, v);
    }
    return 1;
}
GUARDED(pixel)

int drawPictureImpl(lua_State* L) {
    const int n = argCount(L, 4, 1, "g:drawPicture(picture, x, y [, skipWhite])");
    Scene::State& s = stateOf(L);
    Canvas c = canvasAt(L, 1, "drawPicture");
    Handle* src = handleAt(L, 2, kPictureMeta);
    if (src == nullptr || src->ref == nullptr) throw ScriptError(std::string("drawPicture expects a Picture, got ") + luaTypeOf(L, 2));
    const int x = pixelAt(L, 3, "drawPicture x"), y = pixelAt(L, 4, "drawPicture y");
    // Lua's notion of truth applies: any value but nil and false turns skipWhite on, 0 included.
    const bool skipWhite = n == 5 && lua_toboolean(L, 5);
    const int w = s.host.pictureWidth(src->ref), h = s.host.pictureHeight(src->ref);
    // A copy, so a picture drawn onto itself reads what it held before.
    const uint32_t* bits = s.host.pictureBits(src->ref);
    // The cast widens w before the multiplication, so the pixel count is worked out in size_t
    // rather than int.
    std::vector<uint32_t> copy(bits, bits + static_cast<size_t>(w) * h);
    c.drawPixels(copy.data(), w, h, x, y, skipWhite);
    return 0;
}
GUARDED(drawPicture)

constexpr int kDefaultTextSize = 16;

// g:text(x, y, s, colour [, size [, fontfile]]): s set with its first line's top-left at
// (x, y), size pixels to the em; returns the width the text took.
int textImpl(lua_State* L) {
    const int n = argCount(L, 5, 2, "g:text(x, y, s, colour [, size [, fontfile]])");
    Scene::State& s = stateOf(L);
    Canvas c = canvasAt(L, 1, "text");
    const int x = pixelAt(L, 2, "text x"), y = pixelAt(L, 3, "text y");
    // Numbers are let through because lua_tolstring turns them into text, so a score can be drawn
    // without tostring.
    if (lua_type(L, 4) != LUA_TSTRING && lua_type(L, 4) != LUA_TNUMBER) {
        throw ScriptError(std::string("text expects a string to draw, got ") + luaTypeOf(L, 4));
    }
    size_t length = 0;
    // The length is kept along with the pointer, as a Lua string may hold zero bytes.
    const char* text = lua_tolstring(L, 4, &length);
    const uint32_t colour = colourAt(L, 5, "text");
    int size = kDefaultTextSize;
    // A nil size keeps the default, so a script can name a font without choosing a size: g:text(x,
    // y, s, colour, nil, file).
    if (n >= 6 && !lua_isnil(L, 6)) {
        size = int32At(L, 6, "text size");
        if (size < 1 || size > 512) throw ScriptError("text: size must be 1 to 512 pixels");
    }
    std::string font = Fonts::defaultFile();
    if (n == 7 && !lua_isnil(L, 7)) {
        if (lua_type(L, 7) != LUA_TSTRING) throw ScriptError(std::string("text expects a font file name, got ") + luaTypeOf(L, 7));
        font = s.loadPath(lua_tostring(L, 7));
    }
    // Made at the first text call and kept in the scene's state, so later calls share the one
    // Fonts.
    if (!s.fonts) s.fonts = std::make_unique<Fonts>();
    SetText set;
    std::string error;
    if (!s.fonts->set(font, size, std::string_view(text, length), set, error)) {
        // The package hint is added only when the file that failed is the default one; for a font
        // the script chose it would mislead.
        if (font == Fonts::defaultFile()) error += " (the default font: Debian package fonts-dejavu-core)";
        throw ScriptError("text: " + error);
    }
    // set.left and set.top shift the ink from the point the script gave, so the mask need not
    // start exactly at (x, y).
    c.fillMask(set.ink.data(), set.width, set.height, x + set.left, y + set.top, colour);
    // With x = 10 and an advance of 42, text meant to follow on goes at x = 52.
    lua_pushinteger(L, set.advance);
    return 1;
}
GUARDED(text)

int pictureSaveImpl(lua_State* L) {
    argCount(L, 2, 0, "picture:save(path)");
    Scene::State& s = stateOf(L);
    Handle* h = handleAt(L, 1, kPictureMeta);
    if (h == nullptr || h->ref == nullptr) throw ScriptError("save must be called on a Picture");
    if (lua_type(L, 2) != LUA_TSTRING) throw ScriptError("picture:save expects a path");
    // The bytes are PNG: a name that says otherwise would mislead whatever opens the file.
    const std::string path = lua_tostring(L, 2);
    // The last four characters, so "Shot.PNG" gives ".PNG", lowered to ".png" below. A shorter
    // name gives an empty ending and is refused.
    std::string ending = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    // tolower is undefined for negative values other than EOF, which a plain char can hold for
    // bytes above 127; hence the cast to unsigned char.
    for (char& ch : ending) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ending != ".png") throw ScriptError("picture:save writes PNG files: the name must end in .png, got " + path);
    std::string error;
    if (!savePng(lua_tostring(L, 2), s.host.pictureBits(h->ref), s.host.pictureWidth(h->ref),
                 s.host.pictureHeight(h->ref), error)) {
        throw ScriptError("picture:save: " + error);
    }
    return 0;
}
GUARDED(pictureSave)

int pictureIndexImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    Handle* h = handleAt(L, 1, kPictureMeta);
    if (h == nullptr) throw ScriptError(std::string("Picture members are read from a Picture, not from ") + luaTypeOf(L, 1));
    if (lua_type(L, 2) != LUA_TSTRING) throw ScriptError("Picture has members by name only");
    const std::string key = lua_tostring(L, 2);
    // The size is answered before the method table is consulted, and is read from the host each
    // time rather than stored.
    if (key == "width" || key == "height") {
        if (h->ref == nullptr) throw ScriptError("the picture is gone");
        lua_pushinteger(L, key == "width" ? s.host.pictureWidth(h->ref) : s.host.pictureHeight(h->ref));
        return 1;
    }
    // lua_rawget replaces the key on the stack with the value found, so it works on a copy. An
    // unknown name raises an error instead of giving nil, which makes a misspelt member show at
    // once.
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    throw ScriptError("Picture has no member " + key);
}
GUARDED(pictureIndex)

int graphicsIndexImpl(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) throw ScriptError("Graphics has members by name only");
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    throw ScriptError(std::string("Graphics has no member ") + lua_tostring(L, 2));
}
GUARDED(graphicsIndex)

int pictureLoadImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING) throw ScriptError("usage: Picture.load(path)");
    Image image;
    std::string error;
    if (!loadPng(s.loadPath(lua_tostring(L, 1)), image, error)) throw ScriptError("Picture.load: " + error);
    HostRef pic = s.host.newPicture(image.width, image.height);
    if (pic == nullptr) throw ScriptError("Picture.load: out of memory");
    // Copies the whole image in one block, which relies on the new picture having the image's own
    // width and height.
    std::memcpy(s.host.pictureBits(pic), image.pixels.data(), image.pixels.size() * sizeof(uint32_t));
    pushObject(L, pic, true);
    chargeCollector(L, image.pixels.size() * sizeof(uint32_t));
    return 1;
}
GUARDED(pictureLoad)

int pictureNewImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    const int n = argCount(L, 2, 1, "Picture.new(width, height [, colour])");
    const int32_t w = int32At(L, 1, "Picture.new width"), h = int32At(L, 2, "Picture.new height");
    if (w < 1 || h < 1 || w > 8192 || h > 8192) throw ScriptError("Picture.new: size must be 1 to 8192 each way");
    // White unless a colour is given.
    const uint32_t fill = n == 3 ? colourAt(L, 3, "Picture.new") : 0xFFFFFF;
    HostRef pic = s.host.newPicture(w, h, fill);
    if (pic == nullptr) throw ScriptError("Picture.new: out of memory");
    pushObject(L, pic, true);
    // Four bytes a pixel: a 640 by 480 picture is charged as 1,228,800 bytes.
    chargeCollector(L, static_cast<size_t>(w) * h * sizeof(uint32_t));
    return 1;
}
GUARDED(pictureNew)

// The drawing methods, on a Picture and on a Graphics alike.
const luaL_Reg kDrawing[] = {{"fillRect", fillRect}, {"fillOval", fillOval}, {"line", line}, {"clear", clear},
                             {"pixel", pixel},       {"drawPicture", drawPicture}, {"text", text},
                             {nullptr, nullptr}};

// Called with a dot on the library table, so their arguments start at index 1, not 2.
const luaL_Reg kPictureFunctions[] = {{"new", pictureNew}, {"load", pictureLoad}, {nullptr, nullptr}};
// Goes into the Picture's table only, so a Graphics has no save.
const luaL_Reg kPictureMethods[] = {{"save", pictureSave}, {nullptr, nullptr}};
// Every metamethod has the type's table of methods as its upvalue.
const luaL_Reg kPictureMetamethods[] = {
    {"__index", pictureIndex}, {"__gc", handleGc}, {"__tostring", handleToString}, {nullptr, nullptr}};
const luaL_Reg kGraphicsMetamethods[] = {
    {"__index", graphicsIndex}, {"__gc", handleGc}, {"__tostring", handleToString}, {nullptr, nullptr}};

}  // namespace

// Builds the two metatables, each with its own table of methods, and returns the library table
// holding new, load and sheet. The metatables stay in the registry under their keys, which is why
// they can be popped here.
int luaopen_picture(lua_State* L) {
    luaL_newmetatable(L, kPictureMeta);
    lua_newtable(L);
    luaL_setfuncs(L, kDrawing, 0);
    luaL_setfuncs(L, kPictureMethods, 0);
    // The 1 makes luaL_setfuncs pop the method table and give it to each metamethod as upvalue 1,
    // where pictureIndex looks names up.
    luaL_setfuncs(L, kPictureMetamethods, 1);
    luaL_newmetatable(L, kGraphicsMeta);
    lua_newtable(L);
    luaL_setfuncs(L, kDrawing, 0);
    luaL_setfuncs(L, kGraphicsMetamethods, 1);
    lua_pop(L, 2);
    luaL_newlib(L, kPictureFunctions);
    luaL_getmetatable(L, kPictureMeta);
    lua_getfield(L, -1, "__index");
    // The method table is no longer on the stack, so it is fetched back out of the __index
    // closure. It is the same table, not a copy, so methods added to it now are found by
    // pictureIndex.
    lua_getupvalue(L, -1, 1);  // the methods
    // From the top the stack holds the methods (-1), the __index closure (-2), the metatable (-3)
    // and the library table (-4). Popping three leaves the library table to return.
    addPictureTransforms(L, -1, -4);
    lua_pop(L, 3);
    return 1;
}

}  // namespace runner
