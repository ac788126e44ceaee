// Map: Tiled maps for the script, drawn on a surface's tile plane through its PaintTile.
//
// map:draw(surface) makes the map the surface's PaintTile handler and repaints the tiles
// the surface holds; every 64 x 64 tile of the plane then gets the map's tiles that fall
// in it, whatever the map's tile size, so scrolling paints the map as it comes into view.
// Questions (tileAt, property) are asked in world pixels, the space of sprite X and Y.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "runner/draw/canvas.h"
#include "runner/lua/binding.h"
#include "runner/lua/lua_memory.h"
#include "runner/lua/wrap.h"
#include "runner/map/map.h"

namespace runner {

namespace {

constexpr const char* kMapMeta = "ss:Map";
constexpr int kPlaneTile = 64;  // the surface's tile plane
// The names of the control's side that map:draw relies on.
constexpr const char* kPaintTile = "PaintTile";

struct MapBox {
    map::Map* map;
};

map::Map& mapAt(lua_State* L, int index, const char* what) {
    auto* box = static_cast<MapBox*>(luaL_testudata(L, index, kMapMeta));
    if (box == nullptr || box->map == nullptr) {
        throw ScriptError(std::string(what) + " must be called on a Map (map:" + what + "(...)), not on " + luaTypeOf(L, index));
    }
    return *box->map;
}

// Runs the function under the arguments on the stack as a protected call; an error (or
// the end of the scene) goes on as this call's own.
void callProtected(lua_State* L, int args, int results) {
    if (lua_pcall(L, args, results, 0) == LUA_OK) return;
    if (lua_touserdata(L, -1) == &gDoneSentinel) throw Raise{&gDoneSentinel};
    if (lua_touserdata(L, -1) == &gFailedSentinel) throw Raise{&gFailedSentinel};
    const char* text = lua_tostring(L, -1);
    std::string message = text != nullptr ? text : "error";
    lua_pop(L, 1);
    throw ScriptError(message);
}

// The layer a script names: by name, or by its number (1: the bottom one).
const map::Layer& layerAt(lua_State* L, const map::Map& m, int index, const char* what) {
    if (lua_type(L, index) == LUA_TNUMBER) {
        const int64_t n = integerAt(L, index, std::string(what) + " layer");
        if (n < 1 || n > static_cast<int64_t>(m.layers.size())) {
            throw ScriptError(std::string(what) + ": layer " + std::to_string(n) + " of " + std::to_string(m.layers.size()));
        }
        return m.layers[static_cast<size_t>(n - 1)];
    }
    if (lua_type(L, index) != LUA_TSTRING) throw ScriptError(std::string(what) + " expects a layer's name or number, got " + luaTypeOf(L, index));
    const std::string name = lua_tostring(L, index);
    if (const map::Layer* l = m.layer(name)) return *l;
    std::vector<std::string_view> names;
    for (const map::Layer& l : m.layers) names.emplace_back(l.name);
    throw ScriptError(std::string(what) + ": the map has no layer '" + name + "'" + didYouMean(name, names));
}

// The cell of a tile layer at world pixel (x, y), or 0 outside it.
uint32_t cellAt(const map::Map& m, const map::Layer& l, double x, double y) {
    if (l.kind != map::Layer::Kind::Tiles || !std::isfinite(x) || !std::isfinite(y)) return 0;
    const double cx = std::floor(x / m.tileWidth), cy = std::floor(y / m.tileHeight);
    if (cx < 0 || cy < 0 || cx >= l.width || cy >= l.height) return 0;
    return l.cells[static_cast<size_t>(cy) * l.width + static_cast<size_t>(cx)];
}

double numberAt(lua_State* L, int index, const char* what) {
    if (lua_type(L, index) != LUA_TNUMBER) throw ScriptError(std::string(what) + " expects a number, got " + luaTypeOf(L, index));
    return lua_tonumber(L, index);
}

void pushProperty(lua_State* L, const map::Property& p) {
    switch (p.kind) {
        case map::Property::Kind::Int:
            lua_pushinteger(L, p.integer);
            return;
        case map::Property::Kind::Float:
            lua_pushnumber(L, p.number);
            return;
        case map::Property::Kind::Bool:
            lua_pushboolean(L, p.boolean);
            return;
        case map::Property::Kind::String:
            lua_pushlstring(L, p.text.data(), p.text.size());
            return;
    }
}

void pushProperties(lua_State* L, const map::Properties& props) {
    lua_createtable(L, 0, static_cast<int>(props.size()));
    for (const auto& [name, p] : props) {
        pushProperty(L, p);
        lua_setfield(L, -2, name.c_str());
    }
}

const map::Properties* tileProperties(const map::Map& m, uint32_t cell) {
    int id = 0;
    const map::Tileset* t = m.tilesetOf(cell, id);
    if (t == nullptr) return nullptr;
    auto it = t->tileProperties.find(id);
    return it == t->tileProperties.end() ? nullptr : &it->second;
}

int mapLoadImpl(lua_State* L) {
    Scene::State& s = stateOf(L);
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING) throw ScriptError("usage: Map.load(path)");
    auto loaded = std::make_unique<map::Map>();
    try {
        *loaded = map::loadMap(s.loadPath(lua_tostring(L, 1)));
    } catch (const map::MapError& e) {
        throw ScriptError(std::string("Map.load: ") + e.what());
    } catch (const std::bad_alloc&) {
        throw ScriptError("Map.load: out of memory");
    }
    size_t bytes = 0;
    for (const map::Tileset& t : loaded->tilesets) {
        s.recordFile(t.imagePath);
        if (!t.file.empty()) s.recordFile(t.file);
        bytes += t.pixels.size() * sizeof(uint32_t);
    }
    for (const map::Layer& l : loaded->layers) bytes += l.cells.size() * sizeof(uint32_t);
    auto* box = static_cast<MapBox*>(lua_newuserdatauv(L, sizeof(MapBox), 1));
    box->map = loaded.release();
    luaL_setmetatable(L, kMapMeta);
    lua_newtable(L);  // the pictures made of its tiles, by cell
    lua_setiuservalue(L, -2, 1);
    chargeCollector(L, bytes);
    return 1;
}
GUARDED(mapLoad)

int mapGc(lua_State* L) {
    auto* box = static_cast<MapBox*>(luaL_testudata(L, 1, kMapMeta));
    if (box != nullptr) {
        delete box->map;
        box->map = nullptr;
    }
    return 0;
}

// Paints plane tile (col, row) of the map onto a PaintTile handler's g.
void paintOnto(lua_State* L, const map::Map& m, int gIndex, int64_t col, int64_t row) {
    Scene::State& s = stateOf(L);
    Handle* g = handleAt(L, gIndex, kGraphicsMeta);
    if (g == nullptr) throw ScriptError(std::string("map:paint expects the g of a PaintTile handler, got ") + luaTypeOf(L, gIndex));
    if (g->ref == nullptr || !s.host.alive(g->ref)) {
        throw ScriptError("map:paint: a graphics object serves only within the handler it was given to");
    }
    Canvas canvas(s.host.graphicsDC(g->ref), kPlaneTile, kPlaneTile);
    std::vector<uint32_t> pixels(kPlaneTile * kPlaneTile);
    canvas.readPixels(0, 0, kPlaneTile, kPlaneTile, pixels.data());
    map::paintArea(m, col * kPlaneTile, row * kPlaneTile, kPlaneTile, kPlaneTile, pixels.data());
    canvas.drawPixels(pixels.data(), kPlaneTile, kPlaneTile, 0, 0, false);
}

// map:paint(g, col, row): for a PaintTile handler of the script's own.
int mapPaintImpl(lua_State* L) {
    argCount(L, 4, 0, "map:paint(g, col, row)");
    const map::Map& m = mapAt(L, 1, "paint");
    paintOnto(L, m, 2, int32At(L, 3, "map:paint col"), int32At(L, 4, "map:paint row"));
    return 0;
}
GUARDED(mapPaint)

// The handler map:draw gives a surface: (s, g, col, row), the map its upvalue.
int drawHandlerImpl(lua_State* L) {
    const map::Map& m = mapAt(L, lua_upvalueindex(1), "paint");
    paintOnto(L, m, 2, int32At(L, 3, "PaintTile col"), int32At(L, 4, "PaintTile row"));
    return 0;
}
GUARDED(drawHandler)

int64_t floorDiv64(int64_t v) { return v >= 0 ? v / kPlaneTile : -((-v + kPlaneTile - 1) / kPlaneTile); }

int64_t fieldOf(lua_State* L, int object, const char* name) {
    lua_getfield(L, object, name);  // a registered object's fields raise nothing for names it has
    const int64_t v = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return v;
}

// (surface, handler): surface.PaintTile = handler. Lua errors pass through: no C++ object
// lives here.
int setPaintTile(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_setfield(L, 1, kPaintTile);
    return 0;
}

// (surface): surface:PaintTile(col, row) for every tile the surface may hold, which lie
// within 128 pixels of the view on every side. Lua errors pass through.
int repaintHeldTiles(lua_State* L) {
    const int64_t sx = fieldOf(L, 1, "ScrollX"), sy = fieldOf(L, 1, "ScrollY");
    const int64_t w = fieldOf(L, 1, "SurfaceWidth"), h = fieldOf(L, 1, "SurfaceHeight");
    const int64_t col0 = floorDiv64(sx - 2 * kPlaneTile), col1 = floorDiv64(sx + w + 2 * kPlaneTile);
    const int64_t row0 = floorDiv64(sy - 2 * kPlaneTile), row1 = floorDiv64(sy + h + 2 * kPlaneTile);
    for (int64_t row = row0; row <= row1; ++row) {
        for (int64_t col = col0; col <= col1; ++col) {
            lua_getfield(L, 1, kPaintTile);
            lua_pushvalue(L, 1);
            lua_pushinteger(L, col);
            lua_pushinteger(L, row);
            lua_call(L, 3, 0);
        }
    }
    return 0;
}

// map:draw(surface): the map becomes the surface's PaintTile handler, and the tiles the
// surface holds now are painted again (before its first frame there are none: its first
// frame paints them all).
int mapDrawImpl(lua_State* L) {
    argCount(L, 2, 0, "map:draw(surface)");
    mapAt(L, 1, "draw");
    Scene::State& s = stateOf(L);
    Handle* h = anyObjectAt(L, 2);
    const host::TypeInfo* t = h != nullptr && h->ref != nullptr ? s.host.typeOf(h->ref) : nullptr;
    if (t == nullptr || !t->isControl || t->event(kPaintTile) == nullptr || t->method(kPaintTile) == nullptr) {
        throw ScriptError(std::string("map:draw expects a SpriteSurface, got ") + luaTypeOf(L, 2));
    }
    // surface.PaintTile = handler, through the binding as the script would assign it.
    lua_pushcfunction(L, setPaintTile);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, drawHandler, 1);
    callProtected(L, 2, 0);
    lua_pushcfunction(L, repaintHeldTiles);
    lua_pushvalue(L, 2);
    callProtected(L, 1, 0);
    return 0;
}
GUARDED(mapDraw)

// map:tileAt(layer, x, y) -> gid, h, v, d: the tile at world pixel (x, y) with its flips,
// or nil where the layer has none (and outside the map).
int mapTileAtImpl(lua_State* L) {
    argCount(L, 4, 0, "map:tileAt(layer, x, y)");
    const map::Map& m = mapAt(L, 1, "tileAt");
    const map::Layer& l = layerAt(L, m, 2, "map:tileAt");
    if (l.kind != map::Layer::Kind::Tiles) throw ScriptError("map:tileAt: layer '" + l.name + "' is an object layer");
    const uint32_t cell = cellAt(m, l, numberAt(L, 3, "map:tileAt x"), numberAt(L, 4, "map:tileAt y"));
    if (map::gidOf(cell) == 0) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushinteger(L, map::gidOf(cell));
    lua_pushboolean(L, (cell & map::kFlipHorizontal) != 0);
    lua_pushboolean(L, (cell & map::kFlipVertical) != 0);
    lua_pushboolean(L, (cell & map::kFlipDiagonal) != 0);
    return 4;
}
GUARDED(mapTileAt)

// map:property(x, y, name): the property of the topmost tile at world pixel (x, y) that
// has it, over every tile layer (shown or hidden: a hidden layer often says what is solid);
// nil when none has.
int mapPropertyImpl(lua_State* L) {
    argCount(L, 4, 0, "map:property(x, y, name)");
    const map::Map& m = mapAt(L, 1, "property");
    const double x = numberAt(L, 2, "map:property x"), y = numberAt(L, 3, "map:property y");
    if (lua_type(L, 4) != LUA_TSTRING) throw ScriptError(std::string("map:property expects a property's name, got ") + luaTypeOf(L, 4));
    const std::string name = lua_tostring(L, 4);
    for (auto it = m.layers.rbegin(); it != m.layers.rend(); ++it) {
        const map::Properties* props = tileProperties(m, cellAt(m, *it, x, y));
        if (props == nullptr) continue;
        auto p = props->find(name);
        if (p == props->end()) continue;
        pushProperty(L, p->second);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}
GUARDED(mapProperty)

// map:tileProperties(gid) -> the tile's properties as a table (empty for none).
int mapTilePropertiesImpl(lua_State* L) {
    argCount(L, 2, 0, "map:tileProperties(gid)");
    const map::Map& m = mapAt(L, 1, "tileProperties");
    const int64_t gid = integerAt(L, 2, "map:tileProperties gid");
    const map::Properties* props = gid > 0 && gid <= 0xFFFFFFFFll ? tileProperties(m, static_cast<uint32_t>(gid)) : nullptr;
    pushProperties(L, props != nullptr ? *props : map::Properties{});
    return 1;
}
GUARDED(mapTileProperties)

// map:objects(layer) -> a list of tables, in the layer's order.
int mapObjectsImpl(lua_State* L) {
    argCount(L, 2, 0, "map:objects(layer)");
    const map::Map& m = mapAt(L, 1, "objects");
    const map::Layer& l = layerAt(L, m, 2, "map:objects");
    if (l.kind != map::Layer::Kind::Objects) throw ScriptError("map:objects: layer '" + l.name + "' is a tile layer");
    lua_createtable(L, static_cast<int>(l.objects.size()), 0);
    for (size_t i = 0; i < l.objects.size(); ++i) {
        const map::Object& o = l.objects[i];
        lua_createtable(L, 0, 12);
        lua_pushinteger(L, o.id);
        lua_setfield(L, -2, "id");
        lua_pushstring(L, o.name.c_str());
        lua_setfield(L, -2, "name");
        lua_pushstring(L, o.type.c_str());
        lua_setfield(L, -2, "type");
        lua_pushstring(L, o.type.c_str());
        lua_setfield(L, -2, "class");
        const std::pair<const char*, double> numbers[] = {
            {"x", o.x}, {"y", o.y}, {"width", o.width}, {"height", o.height}, {"rotation", o.rotation}};
        for (const auto& [key, v] : numbers) {
            if (v == std::floor(v) && std::fabs(v) < 9e15) {
                lua_pushinteger(L, static_cast<lua_Integer>(v));
            } else {
                lua_pushnumber(L, v);
            }
            lua_setfield(L, -2, key);
        }
        lua_pushboolean(L, o.visible);
        lua_setfield(L, -2, "visible");
        if (o.gid != 0) {
            lua_pushinteger(L, o.gid);  // flips included: map:tilePicture and map:newSprite take it as it is
            lua_setfield(L, -2, "gid");
        }
        pushProperties(L, o.properties);
        lua_setfield(L, -2, "properties");
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}
GUARDED(mapObjects)

// Pushes the picture of a cell's tile (flips applied) for sprites: pixels less than half
// opaque become pure white, which a sprite leaves transparent. One picture per cell value,
// kept by the map.
void pushTilePicture(lua_State* L, const map::Map& m, int mapIndex, uint32_t cell, const char* what) {
    Scene::State& s = stateOf(L);
    lua_getiuservalue(L, mapIndex, 1);
    if (lua_rawgeti(L, -1, cell) == LUA_TUSERDATA) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    if (!map::tilePixels(m, cell, pixels, w, h)) {
        throw ScriptError(std::string(what) + ": gid " + std::to_string(map::gidOf(cell)) + " is no tile of the map");
    }
    HostRef pic = s.host.newPicture(w, h);
    if (pic == nullptr) throw ScriptError(std::string(what) + ": out of memory");
    uint32_t* bits = s.host.pictureBits(pic);
    for (size_t i = 0; i < pixels.size(); ++i) bits[i] = (pixels[i] >> 24) < 128 ? 0x00FFFFFFu : (pixels[i] & 0x00FFFFFFu);
    pushObject(L, pic, true);
    chargeCollector(L, pixels.size() * sizeof(uint32_t));
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, cell);
    lua_remove(L, -2);
}

uint32_t cellArg(lua_State* L, int index, const char* what) {
    const int64_t v = integerAt(L, index, std::string(what) + " gid");
    if (v <= 0 || v > 0xFFFFFFFFll) throw ScriptError(std::string(what) + ": gid " + std::to_string(v) + " is no tile of the map");
    return static_cast<uint32_t>(v);
}

// map:tilePicture(gid) -> Picture (gid with its flip bits, as objects give it).
int mapTilePictureImpl(lua_State* L) {
    argCount(L, 2, 0, "map:tilePicture(gid)");
    const map::Map& m = mapAt(L, 1, "tilePicture");
    pushTilePicture(L, m, 1, cellArg(L, 2, "map:tilePicture"), "map:tilePicture");
    return 1;
}
GUARDED(mapTilePicture)

// map:newSprite(surface, object) -> Sprite: a tile object as a sprite where the map shows
// it (a tile object's x, y is its bottom-left corner, unless its tileset aligns objects
// otherwise).
int mapNewSpriteImpl(lua_State* L) {
    argCount(L, 3, 0, "map:newSprite(surface, object)");
    const map::Map& m = mapAt(L, 1, "newSprite");
    if (anyObjectAt(L, 2) == nullptr) throw ScriptError(std::string("map:newSprite expects a SpriteSurface, got ") + luaTypeOf(L, 2));
    if (!lua_istable(L, 3)) throw ScriptError(std::string("map:newSprite expects an object of map:objects, got ") + luaTypeOf(L, 3));
    if (rawField(L, 3, "gid") != LUA_TNUMBER) throw ScriptError("map:newSprite: the object is no tile object (it has no gid)");
    const uint32_t cell = cellArg(L, -1, "map:newSprite");
    lua_pop(L, 1);
    rawField(L, 3, "x");
    rawField(L, 3, "y");
    rawField(L, 3, "width");
    rawField(L, 3, "height");
    rawField(L, 3, "rotation");
    const double x = numberAt(L, -5, "map:newSprite object x"), y = numberAt(L, -4, "map:newSprite object y");
    const double w = lua_isnil(L, -3) ? 0 : numberAt(L, -3, "map:newSprite object width");
    const double h = lua_isnil(L, -2) ? 0 : numberAt(L, -2, "map:newSprite object height");
    const double turn = lua_isnil(L, -1) ? 0 : numberAt(L, -1, "map:newSprite object rotation");
    lua_pop(L, 5);
    int id = 0;
    const map::Tileset* t = m.tilesetOf(cell, id);
    if (t == nullptr) throw ScriptError("map:newSprite: gid " + std::to_string(map::gidOf(cell)) + " is no tile of the map");
    if (turn != 0) throw ScriptError("map:newSprite: the object is rotated, and sprites are not");
    if ((w != 0 && w != t->tileWidth) || (h != 0 && h != t->tileHeight)) {
        throw ScriptError("map:newSprite: the object is scaled (" + std::to_string(static_cast<int64_t>(w)) + " x " +
                          std::to_string(static_cast<int64_t>(h)) + ", its tile " + std::to_string(t->tileWidth) + " x " +
                          std::to_string(t->tileHeight) + "), and sprites are not");
    }
    pushTilePicture(L, m, 1, cell, "map:newSprite");
    const int picture = lua_gettop(L);
    lua_getfield(L, 2, "NewSprite");  // through the binding, as surface:NewSprite(picture, x, y)
    lua_pushvalue(L, 2);
    lua_pushvalue(L, picture);
    // The picture's size: the tile's, turned when it is flipped diagonally.
    const bool turned = (cell & map::kFlipDiagonal) != 0;
    const int pw = turned ? t->tileHeight : t->tileWidth, ph = turned ? t->tileWidth : t->tileHeight;
    lua_pushinteger(L, static_cast<lua_Integer>(std::round(x)) - pw * t->alignX / 2);
    lua_pushinteger(L, static_cast<lua_Integer>(std::round(y)) - ph * t->alignY / 2);
    callProtected(L, 4, 1);
    return 1;
}
GUARDED(mapNewSprite)

int mapIndexImpl(lua_State* L) {
    const map::Map& m = mapAt(L, 1, "index");
    if (lua_type(L, 2) != LUA_TSTRING) throw ScriptError("Map has members by name only");
    const std::string key = lua_tostring(L, 2);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    const std::pair<const char*, int64_t> numbers[] = {{"width", m.width},
                                                       {"height", m.height},
                                                       {"tileWidth", m.tileWidth},
                                                       {"tileHeight", m.tileHeight},
                                                       {"pixelWidth", int64_t{m.width} * m.tileWidth},
                                                       {"pixelHeight", int64_t{m.height} * m.tileHeight}};
    for (const auto& [name, v] : numbers) {
        if (key == name) {
            lua_pushinteger(L, v);
            return 1;
        }
    }
    if (key == "backgroundColor") {
        if (m.background) {
            lua_pushinteger(L, *m.background & 0x00FFFFFFu);
        } else {
            lua_pushnil(L);
        }
        return 1;
    }
    if (key == "properties") {
        pushProperties(L, m.properties);
        return 1;
    }
    if (key == "layers") {
        lua_createtable(L, static_cast<int>(m.layers.size()), 0);
        for (size_t i = 0; i < m.layers.size(); ++i) {
            lua_pushstring(L, m.layers[i].name.c_str());
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
        }
        return 1;
    }
    std::vector<std::string_view> names = {"width",  "height",   "tileWidth",       "tileHeight", "pixelWidth",
                                           "pixelHeight", "layers", "properties", "backgroundColor"};
    lua_pushnil(L);
    lua_pushnil(L);
    while (lua_next(L, lua_upvalueindex(1)) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TSTRING) names.emplace_back(lua_tostring(L, -1));
    }
    throw ScriptError("Map has no member " + key + didYouMean(key, names));
}
GUARDED(mapIndex)

int mapToString(lua_State* L) {
    auto* box = static_cast<MapBox*>(luaL_testudata(L, 1, kMapMeta));
    lua_pushfstring(L, "Map: %s", box != nullptr && box->map != nullptr ? box->map->file.c_str() : "(gone)");
    return 1;
}

const luaL_Reg kMapFunctions[] = {{"load", mapLoad}, {nullptr, nullptr}};
const luaL_Reg kMapMethods[] = {{"draw", mapDraw},
                                {"paint", mapPaint},
                                {"tileAt", mapTileAt},
                                {"property", mapProperty},
                                {"tileProperties", mapTileProperties},
                                {"objects", mapObjects},
                                {"tilePicture", mapTilePicture},
                                {"newSprite", mapNewSprite},
                                {nullptr, nullptr}};

}  // namespace

int luaopen_map(lua_State* L) {
    luaL_newmetatable(L, kMapMeta);
    lua_pushstring(L, "Map");
    lua_setfield(L, -2, "__name");
    lua_newtable(L);
    luaL_setfuncs(L, kMapMethods, 0);
    lua_pushcclosure(L, mapIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, mapGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, mapToString);
    lua_setfield(L, -2, "__tostring");
    lua_pop(L, 1);
    luaL_newlib(L, kMapFunctions);
    return 1;
}

}  // namespace runner
