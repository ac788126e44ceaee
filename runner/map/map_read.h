// The parts of reading a map that its two forms share, and each form's reader.
//
// Each reader fills a Map (or a Tileset) from its file's text: attributes are checked as
// they are read, layer data goes to decodeCells, tileset images to finishTileset, and
// finishMap checks what spans the whole map (every gid within a tileset). Every failure
// is a MapError whose text starts with the file it concerns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runner/map/map.h"

namespace runner::map {

// The whole file, at most kMaxFileBytes.
std::string readFileBounded(const std::string& path);
// path relative to the folder of the file base (as a map names its tilesets and images).
std::string besideFile(const std::string& base, const std::string& path);

// "#RRGGBB", "#AARRGGBB" or either without '#': 0xAARRGGBB (alpha 0xFF when not given).
std::optional<uint32_t> parseColour(std::string_view text);
// A whole decimal number within [low, high]; what names it in the error.
int64_t parseInteger(std::string_view text, int64_t low, int64_t high, const std::string& what);
double parseNumber(std::string_view text, const std::string& what);

// The cells of a tile layer from its data as the file holds it: encoding "csv" or
// "base64" (compression "", "zlib" or "gzip"). Exactly width * height cells, or an error.
// cellsSoFar: the cells of the map's layers before this one, kept under kMaxCells.
void decodeCells(Layer& layer, std::string_view data, const std::string& encoding, const std::string& compression,
                 uint64_t& cellsSoFar, const std::string& where);

// Checks a tileset's sizes, loads its image (imagePath, resolved) and makes the pixels of
// the trans colour transparent; the tile count and columns follow from the image where
// the file gives none, and a count beyond the image is an error.
void finishTileset(Tileset& t, std::optional<uint32_t> trans, const std::string& where);
// A tileset in its own file (.tsx or .tsj; the text tells which).
Tileset loadExternalTileset(const std::string& path, uint32_t firstGid);
// Adds a tileset to the map, keeping the pixels of all its tileset images within
// kMaxTilesetPixels.
void addTileset(Map& m, Tileset&& t);
// Sets a tileset's object alignment from Tiled's name for it.
void setObjectAlignment(Tileset& t, const std::string& name, const std::string& where);
// What spans the map: tilesets in order and apart, every cell's and tile object's gid
// within a tileset.
void finishMap(Map& m);

// Each form's reader; path is the file read (for errors and relative paths).
Map readTmx(const std::string& text, const std::string& path);
Map readTmj(const std::string& text, const std::string& path);
Tileset readTsx(const std::string& text, const std::string& path, uint32_t firstGid);
Tileset readTsj(const std::string& text, const std::string& path, uint32_t firstGid);

// The map-wide checks both forms make on what the map element gives.
void checkMapHeader(const Map& m, const std::string& orientation, bool infinite);

}  // namespace runner::map
