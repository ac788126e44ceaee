// A map made in the Tiled editor, read from its XML form (.tmx, tilesets .tsx) or its JSON
// form (.tmj or .json, tilesets .tsj): orthogonal maps of tile layers and object layers.
//
// Units and spaces. A map lies in world pixels from (0, 0), the space of sprite X and Y
// and of the surface's 64 x 64 tile plane. Cell (cx, cy) of a tile layer covers world x
// from cx * tileWidth and y from cy * tileHeight; a tileset's tile, whatever its size,
// stands on the cell's bottom-left corner, moved by the tileset's tile offset:
//
//     world (0, 0) ----------------------------> x
//       |   cell (0, 0)   cell (1, 0)
//       |   +---------+---------+
//       |   |         |         |   tileHeight
//       |   +---------+---------+
//       v y   tileWidth
//
// A gid is a tile's global id: 0 for none, else the tileset whose firstgid is the largest
// not above it, tile gid - firstgid. Its top three bits are the flips (horizontal,
// vertical, diagonal), kept in layer cells and tile objects and cleared by gidOf.
//
// A map file is untrusted: every size, count and id is checked before anything is
// allocated for it (the bounds below), compressed data is inflated to at most the size
// its layer needs, and a map that cannot be read whole is refused with what is wrong.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace runner::map {

// What Map.load says when a map cannot be read: the file and what is wrong with it.
struct MapError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr uint32_t kFlipHorizontal = 0x80000000u, kFlipVertical = 0x40000000u, kFlipDiagonal = 0x20000000u;
// Tiled's fourth bit (hexagonal maps' turn by 120 degrees) is cleared with the flips.
inline constexpr uint32_t kFlipBits = 0xF0000000u;
inline uint32_t gidOf(uint32_t cell) { return cell & ~kFlipBits; }

// Bounds on what a map file may ask for.
inline constexpr uint64_t kMaxFileBytes = 64ull << 20;    // a map or tileset file
inline constexpr uint64_t kMaxCells = 16ull << 20;        // the cells of all tile layers together
inline constexpr int kMaxMapSide = 1 << 16;               // cells along a side
inline constexpr int kMaxTileSide = 4096;                 // pixels along a tile's side
inline constexpr size_t kMaxLayers = 4096;                // layers, groups included
inline constexpr size_t kMaxTilesets = 1024;
inline constexpr uint64_t kMaxTilesetPixels = 64ull << 20;  // of all tileset images together
inline constexpr size_t kMaxObjects = 1u << 20;           // objects of all object layers
inline constexpr int kMaxGroupDepth = 32;
inline constexpr uint32_t kMaxGid = 0x0FFFFFFFu;           // the largest gid the flip bits leave

// A custom property: Tiled's types string, int, float, bool, color, file, object and class
// (a class value is kept as its JSON or XML text: not read).
struct Property {
    enum class Kind { String, Int, Float, Bool } kind = Kind::String;
    std::string text;  // String (and color, file, class)
    int64_t integer = 0;  // Int (and object)
    double number = 0;    // Float
    bool boolean = false;
};
using Properties = std::map<std::string, Property>;

struct Tileset {
    uint32_t firstGid = 0;
    std::string name;
    int tileWidth = 0, tileHeight = 0;
    int margin = 0, spacing = 0;
    int tileCount = 0, columns = 0;
    int offsetX = 0, offsetY = 0;  // tileoffset
    // Where a tile object's x, y lies on its tile, in halves of the tile's width and height
    // from its top-left: objectalignment (bottom-left, 0 and 2, for orthogonal maps unless
    // the tileset says otherwise).
    int alignX = 0, alignY = 2;
    std::string imagePath;         // resolved against the tileset's file
    int imageWidth = 0, imageHeight = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB; the trans colour already made transparent
    std::map<int, Properties> tileProperties;  // by local tile id
    // Animated tiles: the tile each shows, its animation's first frame (as Tiled draws a
    // map that has not been played), by local tile id.
    std::map<int, int> firstFrames;
    std::string file;  // the tileset's own file; empty when embedded in the map

    // The tile that local tile id shows.
    int shown(int id) const {
        auto it = firstFrames.find(id);
        return it == firstFrames.end() ? id : it->second;
    }
    // The 0xAARRGGBB pixel (x, y) of local tile id's own image (shown(id) for what it shows).
    uint32_t pixel(int id, int x, int y) const {
        const int col = id % columns, row = id / columns;
        const int px = margin + col * (tileWidth + spacing) + x, py = margin + row * (tileHeight + spacing) + y;
        return pixels[static_cast<size_t>(py) * imageWidth + px];
    }
};

struct Object {
    int id = 0;
    std::string name, type;  // type: Tiled's type (class from 1.9 on)
    double x = 0, y = 0, width = 0, height = 0, rotation = 0;
    uint32_t gid = 0;  // with its flip bits; 0: not a tile object
    bool visible = true;
    Properties properties;
};

struct Layer {
    enum class Kind { Tiles, Objects } kind = Kind::Tiles;
    std::string name;
    bool visible = true;  // its own flag and those of the groups around it
    Properties properties;
    int width = 0, height = 0;   // Tiles: cells
    std::vector<uint32_t> cells;  // Tiles: width * height gids, row-major
    std::vector<Object> objects;  // Objects
};

enum class RenderOrder { RightDown, RightUp, LeftDown, LeftUp };

struct Map {
    std::string file;
    int width = 0, height = 0;          // cells
    int tileWidth = 0, tileHeight = 0;  // pixels of a cell
    RenderOrder renderOrder = RenderOrder::RightDown;
    std::optional<uint32_t> background;  // 0xAARRGGBB, when the map gives one
    Properties properties;
    std::vector<Tileset> tilesets;  // ascending firstGid
    std::vector<Layer> layers;      // bottom first; groups flattened

    // The tileset of gid (flip bits cleared) and its local id, or null for 0 or a gid of none.
    const Tileset* tilesetOf(uint32_t gid, int& id) const;
    // The layer of this name (the first, bottom up), or null.
    const Layer* layer(const std::string& name) const;
};

// Composes the map's visible tile layers, bottom first, over the w x h pixels (0x00RRGGBB,
// row-major) that show the world from (x, y): a tile's pixel of alpha 255 replaces what
// is under it, one of alpha 0 leaves it, one between is laid over it as Tiled lays it
// (premultiplied, source over). Pixels outside the map are left as they are.
void paintArea(const Map& m, int64_t x, int64_t y, int w, int h, uint32_t* pixels);
// The pixels of the tile of a cell (flips applied), 0xAARRGGBB; false for an empty cell.
bool tilePixels(const Map& m, uint32_t cell, std::vector<uint32_t>& out, int& width, int& height);

// Reads the map in path (.tmx, or .tmj / .json) with its tilesets and their images.
// Throws MapError naming the file and what is wrong.
Map loadMap(const std::string& path);

}  // namespace runner::map
