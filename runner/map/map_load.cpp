// Reading a map: its file, layer data (CSV, base64, zlib, gzip), tileset images, checks.
#include "runner/map/map.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "runner/draw/image_io.h"
#include "runner/map/map_read.h"

namespace runner::map {

namespace {

// A fixed set that does not depend on the locale and is defined for negative char values, which
// std::isspace is not.
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The result is a view into the caller's text, so it must not outlive it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Returns -1 for anything outside the alphabet, including '=' and white space, which decodeBase64
// therefore handles before calling this.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// At most limit bytes of decoded base64 (white space skipped); more is an error.
std::string decodeBase64(std::string_view text, size_t limit, const std::string& where) {
    std::string out;
    // Collects six bits per character; four characters make 24 bits, written out as three bytes.
    // "TWFu" has the values 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
    uint32_t bits = 0;
    int count = 0;
    size_t padding = 0;
    for (char c : text) {
        if (isSpace(c)) continue;
        if (c == '=') {
            // Padding is only noted, so that data after it can be refused. How many bytes the tail
            // holds is decided by count alone.
            ++padding;
            continue;
        }
        const int v = base64Value(c);
        if (v < 0 || padding > 0) throw MapError(where + ": the layer's base64 data holds a character that is not base64");
        bits = bits << 6 | static_cast<uint32_t>(v);
        if (++count == 4) {
            if (out.size() >= limit) throw MapError(where + ": the layer's data is longer than its cells");
            out.push_back(static_cast<char>(bits >> 16));
            out.push_back(static_cast<char>(bits >> 8));
            out.push_back(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // One leftover character carries six bits, less than a byte. Two carry 12 bits, of which the
    // low 4 are dropped; three carry 18, of which the low 2 are dropped. "TQ" is 19 and 16, joined
    // 1232, and 1232 >> 4 is 77, the letter M.
    if (count == 1) throw MapError(where + ": the layer's base64 data is cut short");
    if (count == 2) out.push_back(static_cast<char>(bits >> 4));
    if (count == 3) {
        out.push_back(static_cast<char>(bits >> 10));
        out.push_back(static_cast<char>(bits >> 2));
    }
    return out;
}

// Inflates zlib or gzip data to exactly want bytes; never writes more than want + 1.
std::string inflateExactly(const std::string& in, bool gzip, size_t want, const std::string& where) {
    // The spare byte is a probe: if inflate fills it, the data is longer than the layer, and this
    // is known without inflating the rest.
    std::string out(want + 1, '\0');
    z_stream z{};
    // 15 is the largest window, so any valid stream fits; adding 16 makes zlib expect a gzip
    // header instead of its own.
    if (inflateInit2(&z, gzip ? 15 + 16 : 15) != Z_OK) throw MapError(where + ": out of memory inflating the layer's data");
    // zlib declares next_in without const by default but only reads through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // All input and all output room are given at once, so a single call with Z_FINISH is enough.
    // Anything but Z_STREAM_END means that the stream did not finish.
    const int status = inflate(&z, Z_FINISH);
    // The count is taken and the stream is freed before the checks below, since each of them may
    // throw.
    const size_t got = out.size() - z.avail_out;
    inflateEnd(&z);
    const char* kind = gzip ? "gzip" : "zlib";
    // Length is tested before status: a stream that overruns the buffer also stops short of
    // Z_STREAM_END and would otherwise be reported as truncated.
    if (got > want) throw MapError(where + ": the layer's " + kind + " data is longer than its cells");
    if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_MEM_ERROR) {
        throw MapError(where + ": the layer's " + kind + " data is corrupt");
    }
    if (status != Z_STREAM_END) {
        throw MapError(where + ": the layer's " + kind + " data is truncated (" + std::to_string(got / 4) + " of " +
                       std::to_string(want / 4) + " cells)");
    }
    // Here the stream itself is complete but holds fewer bytes than the layer has cells for.
    if (got < want) {
        throw MapError(where + ": the layer's data is truncated (" + std::to_string(got / 4) + " of " +
                       std::to_string(want / 4) + " cells)");
    }
    out.resize(want);
    return out;
}

}  // namespace

std::string readFileBounded(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw MapError(path + ": " + (std::filesystem::exists(path, ec) ? "not a file" : std::strerror(ENOENT)));
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw MapError(path + ": " + ec.message());
    // Tested before the string is allocated, so the file's size cannot ask for more memory than
    // the bound.
    if (size > kMaxFileBytes) throw MapError(path + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw MapError(path + ": " + std::strerror(errno));
    std::string text(size, '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // Keeps only what was read, in case the file became shorter after its size was taken.
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

// Resolves a path written in one file relative to that file's directory, not to the working
// directory. "../tiles/a.png" named in "maps/town.tmx" gives "tiles/a.png". The ".." is removed
// from the text alone, without looking at the disk or at symbolic links.
std::string besideFile(const std::string& base, const std::string& path) {
    const std::filesystem::path p(path);
    if (p.is_absolute()) return path;
    return (std::filesystem::path(base).parent_path() / p).lexically_normal().string();
}

// Six digits are RRGGBB and get full alpha; eight are AARRGGBB and keep theirs. "#FF8000" gives
// 0xFFFF8000 and "#80FF8000" gives 0x80FF8000. The '#' may be missing. Malformed text yields
// nullopt rather than a MapError, so the caller decides what it means.
std::optional<uint32_t> parseColour(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return text.size() == 6 ? (0xFF000000u | v) : v;
}

// from_chars stops at the first character it cannot use, so the end test is what refuses "12abc".
// It takes no leading plus sign, and a value too large for 64 bits fails as "not a whole number"
// before the range is looked at. Messages quote at most 40 characters of the text.
int64_t parseInteger(std::string_view text, int64_t low, int64_t high, const std::string& what) {
    const std::string_view t = trimmed(text);
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || t.empty()) {
        throw MapError(what + " is not a whole number: \"" + std::string(t.substr(0, 40)) + "\"");
    }
    if (v < low || v > high) {
        throw MapError(what + " is " + std::to_string(v) + ", outside " + std::to_string(low) + " to " + std::to_string(high));
    }
    return v;
}

// from_chars also accepts "inf" and "nan", which the isfinite test turns away.
double parseNumber(std::string_view text, const std::string& what) {
    const std::string_view t = trimmed(text);
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || t.empty() || !std::isfinite(v)) {
        throw MapError(what + " is not a number: \"" + std::string(t.substr(0, 40)) + "\"");
    }
    return v;
}

void decodeCells(Layer& layer, std::string_view data, const std::string& encoding, const std::string& compression,
                 uint64_t& cellsSoFar, const std::string& where) {
    if (layer.width < 1 || layer.height < 1 || layer.width > kMaxMapSide || layer.height > kMaxMapSide) {
        throw MapError(where + ": layer size " + std::to_string(layer.width) + " x " + std::to_string(layer.height) +
                       " cells (1 to " + std::to_string(kMaxMapSide) + " each way)");
    }
    // Both sides are at most 65536, so the product is at most 2^32 and fits size_t on a 64-bit
    // platform. The total runs across all layers through cellsSoFar, and it is checked before any
    // cell storage is reserved.
    const size_t want = static_cast<size_t>(layer.width) * layer.height;
    cellsSoFar += want;
    if (cellsSoFar > kMaxCells) {
        throw MapError(where + ": the map's tile layers hold more than " + std::to_string(kMaxCells) + " cells in all");
    }
    layer.cells.clear();
    if (encoding == "csv") {
        if (!compression.empty()) throw MapError(where + ": CSV data cannot be compressed (\"" + compression + "\")");
        layer.cells.reserve(want);
        size_t i = 0;
        // White space is skipped before each field, so line breaks between rows do not matter, and
        // a comma at the very end adds no cell. An empty field, as in "1,,2", reaches parseInteger
        // as empty text and is refused.
        while (i < data.size()) {
            while (i < data.size() && isSpace(data[i])) ++i;
            if (i == data.size()) break;
            size_t j = i;
            while (j < data.size() && data[j] != ',') ++j;
            if (layer.cells.size() == want) throw MapError(where + ": the layer's data is longer than its cells");
            // The range is the full 32 bits because the flips stay in the cell: 2147483649 is
            // 0x80000001, gid 1 flipped horizontally.
            layer.cells.push_back(static_cast<uint32_t>(parseInteger(data.substr(i, j - i), 0, 0xFFFFFFFFll, where + ": a cell")));
            i = j < data.size() ? j + 1 : j;
        }
    } else if (encoding == "base64") {
        const bool compressed = compression == "zlib" || compression == "gzip";
        if (!compressed && !compression.empty()) {
            throw MapError(where + ": unknown compression \"" + compression + "\" (zlib, gzip or none)");
        }
        // Deflate grows data that does not compress by a few bytes in a thousand.
        std::string bytes = decodeBase64(data, compressed ? want * 4 + want / 2 + 1024 : want * 4 + 1, where);
        if (compressed) {
            bytes = inflateExactly(bytes, compression == "gzip", want * 4, where);
        }
        // decodeBase64 tests its limit once per group of three bytes, so the exact length is
        // settled here.
        if (bytes.size() > want * 4) throw MapError(where + ": the layer's data is longer than its cells");
        layer.cells.resize(bytes.size() / 4);
        for (size_t k = 0; k < layer.cells.size(); ++k) {
            const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + k * 4);
            // Cells are stored low byte first; joining them by shifts gives the same result on any
            // host. The bytes 01 00 00 80 become 0x80000001.
            layer.cells[k] = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
        }
        if (bytes.size() % 4 != 0) throw MapError(where + ": the layer's data is truncated (a cell cut short)");
    } else {
        throw MapError(where + ": unknown encoding \"" + encoding + "\" (csv or base64)");
    }
    // Catches short CSV and short uncompressed data; inflated data already has its exact length.
    if (layer.cells.size() != want) {
        throw MapError(where + ": the layer's data is truncated (" + std::to_string(layer.cells.size()) + " of " +
                       std::to_string(want) + " cells)");
    }
}

void finishTileset(Tileset& t, std::optional<uint32_t> trans, const std::string& where) {
    // These bounds come before the image is read: they keep the divisors below above zero and the
    // margin and spacing sums small.
    if (t.tileWidth < 1 || t.tileHeight < 1 || t.tileWidth > kMaxTileSide || t.tileHeight > kMaxTileSide) {
        throw MapError(where + ": tile size " + std::to_string(t.tileWidth) + " x " + std::to_string(t.tileHeight) +
                       " (1 to " + std::to_string(kMaxTileSide) + " each way)");
    }
    if (t.margin < 0 || t.spacing < 0 || t.margin > kMaxTileSide || t.spacing > kMaxTileSide) {
        throw MapError(where + ": margin and spacing must be 0 to " + std::to_string(kMaxTileSide));
    }
    if (t.imagePath.empty()) {
        throw MapError(where + ": the tileset has an image per tile, which a map here cannot draw (one image per tileset)");
    }
    Image image;
    std::string error;
    if (!loadPngWithAlpha(t.imagePath, image, error)) throw MapError(where + ": tileset image " + error);
    t.imageWidth = image.width;
    t.imageHeight = image.height;
    t.pixels = std::move(image.pixels);
    if (trans) {
        // The key is compared without alpha, so a pixel of that colour becomes fully transparent
        // whatever its alpha was.
        const uint32_t key = *trans & 0x00FFFFFFu;
        for (uint32_t& p : t.pixels) {
            if ((p & 0x00FFFFFFu) == key) p = 0;
        }
    }
    // Spacing lies between tiles but not after the last one, so one spacing is added back before
    // dividing. With margin 1, spacing 2 and tiles of 16, an image 54 wide gives 54 - 2 + 2 = 54,
    // and 54 / 18 = 3 columns.
    const int fitX = t.imageWidth - 2 * t.margin + t.spacing, fitY = t.imageHeight - 2 * t.margin + t.spacing;
    // Margins wider than the image make the fit negative. The comparison turns that into 0, which
    // is refused below, where plain division could give a negative count.
    const int columns = fitX < t.tileWidth ? 0 : fitX / (t.tileWidth + t.spacing);
    const int rows = fitY < t.tileHeight ? 0 : fitY / (t.tileHeight + t.spacing);
    if (t.columns == 0) t.columns = columns;
    if (t.columns != columns && columns > 0) t.columns = columns;  // as Tiled does: the image decides
    if (columns == 0 || rows == 0) {
        throw MapError(where + ": tileset image " + t.imagePath + " (" + std::to_string(t.imageWidth) + " x " +
                       std::to_string(t.imageHeight) + ") holds no whole tile of " + std::to_string(t.tileWidth) +
                       " x " + std::to_string(t.tileHeight));
    }
    // A count of 0 takes every tile the image has room for. A smaller stated count is kept, as the
    // last row may be partly unused; a larger one would let ids point outside the pixels.
    if (t.tileCount == 0) t.tileCount = columns * rows;
    if (t.tileCount < 0 || t.tileCount > columns * rows) {
        throw MapError(where + ": the tileset says " + std::to_string(t.tileCount) + " tiles, its image holds " +
                       std::to_string(columns * rows));
    }
    // Both the animated tile and the frame it shows must exist, because Tileset::shown returns the
    // stored frame without a check.
    for (const auto& [id, frame] : t.firstFrames) {
        if (id < 0 || id >= t.tileCount || frame < 0 || frame >= t.tileCount) {
            throw MapError(where + ": tile " + std::to_string(id) + "'s animation shows tile " + std::to_string(frame) +
                           ", beyond the tileset's " + std::to_string(t.tileCount) + " tiles");
        }
    }
    for (const auto& [id, props] : t.tileProperties) {
        if (id < 0 || id >= t.tileCount) {
            throw MapError(where + ": tile " + std::to_string(id) + " is beyond the tileset's " +
                           std::to_string(t.tileCount) + " tiles");
        }
    }
}

Tileset loadExternalTileset(const std::string& path, uint32_t firstGid) {
    const std::string text = readFileBounded(path);
    // The format is told by content, not by file extension: past white space and the bytes of a
    // UTF-8 byte order mark, a '{' means JSON. Everything else, an empty file included, goes to
    // the XML reader.
    const size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (first != std::string::npos && text[first] == '{') return readTsj(text, path, firstGid);
    return readTsx(text, path, firstGid);
}

void setObjectAlignment(Tileset& t, const std::string& name, const std::string& where) {
    struct Alignment {
        const char* name;
        int x, y;
    };
    // x and y count halves of the tile's size from its top-left corner: "bottom" is (1, 2), half
    // the width across and the full height down.
    static constexpr Alignment kAlignments[] = {
        {"", 0, 2},         {"unspecified", 0, 2}, {"bottomleft", 0, 2}, {"bottom", 1, 2}, {"bottomright", 2, 2},
        {"left", 0, 1},     {"center", 1, 1},      {"right", 2, 1},      {"topleft", 0, 0}, {"top", 1, 0},
        {"topright", 2, 0}};
    for (const Alignment& a : kAlignments) {
        if (name == a.name) {
            t.alignX = a.x;
            t.alignY = a.y;
            return;
        }
    }
    throw MapError(where + ": unknown object alignment \"" + name + "\"");
}

void addTileset(Map& m, Tileset&& t) {
    // The new tileset is counted before it is moved into the map, so a refused one leaves the map
    // unchanged.
    uint64_t pixels = t.pixels.size();
    for (const Tileset& other : m.tilesets) pixels += other.pixels.size();
    if (pixels > kMaxTilesetPixels) {
        throw MapError(m.file + ": the tileset images hold more than " + std::to_string(kMaxTilesetPixels) + " pixels in all");
    }
    m.tilesets.push_back(std::move(t));
}

void checkMapHeader(const Map& m, const std::string& orientation, bool infinite) {
    if (orientation != "orthogonal") {
        throw MapError(m.file + ": orientation \"" + orientation + "\": only orthogonal maps can be drawn here");
    }
    if (infinite) throw MapError(m.file + ": an infinite map (its layers in chunks): only fixed-size maps can be read here");
    if (m.width < 1 || m.height < 1 || m.width > kMaxMapSide || m.height > kMaxMapSide) {
        throw MapError(m.file + ": map size " + std::to_string(m.width) + " x " + std::to_string(m.height) +
                       " cells (1 to " + std::to_string(kMaxMapSide) + " each way)");
    }
    if (m.tileWidth < 1 || m.tileHeight < 1 || m.tileWidth > kMaxTileSide || m.tileHeight > kMaxTileSide) {
        throw MapError(m.file + ": tile size " + std::to_string(m.tileWidth) + " x " + std::to_string(m.tileHeight) +
                       " (1 to " + std::to_string(kMaxTileSide) + " each way)");
    }
}

void finishMap(Map& m) {
    // tilesetOf searches by halving and needs this order, so the sort comes before the gid checks
    // below. A file may list its tilesets in any order.
    std::stable_sort(m.tilesets.begin(), m.tilesets.end(),
                     [](const Tileset& a, const Tileset& b) { return a.firstGid < b.firstGid; });
    for (size_t i = 0; i + 1 < m.tilesets.size(); ++i) {
        const Tileset& a = m.tilesets[i];
        // Summed in 64 bits so that a large firstGid cannot wrap. A tileset at 1 with 100 tiles
        // covers gids 1 to 100, so the next may start at 101; gaps between tilesets are allowed.
        if (uint64_t{a.firstGid} + a.tileCount > m.tilesets[i + 1].firstGid) {
            throw MapError(m.file + ": tilesets " + a.name + " and " + m.tilesets[i + 1].name + " share gids");
        }
    }
    auto check = [&](uint32_t cell, const std::string& where) {
        const uint32_t gid = gidOf(cell);
        int id = 0;
        // A gid that falls in a gap between two tilesets is refused here too, not only one past
        // the last.
        if (gid != 0 && m.tilesetOf(gid, id) == nullptr) {
            std::string last = "there are no tilesets";
            if (!m.tilesets.empty()) {
                const Tileset& t = m.tilesets.back();
                last = "the last tileset ends at " + std::to_string(t.firstGid + t.tileCount - 1);
            }
            throw MapError(m.file + ": " + where + " has gid " + std::to_string(gid) + ", beyond every tileset (" + last + ")");
        }
    };
    for (const Layer& l : m.layers) {
        for (size_t k = 0; k < l.cells.size(); ++k) {
            const uint32_t gid = gidOf(l.cells[k]);
            // Empty cells are left out before the call because its description is built for each
            // cell passed, even when nothing is wrong.
            if (gid == 0) continue;
            // Cells are row-major: in a layer 10 wide, index 23 is cell (3, 2).
            check(l.cells[k], "layer '" + l.name + "' cell (" + std::to_string(k % l.width) + ", " +
                                  std::to_string(k / l.width) + ")");
        }
        for (const Object& o : l.objects) {
            if (o.gid != 0) check(o.gid, "object " + std::to_string(o.id) + " of layer '" + l.name + "'");
        }
    }
}

const Tileset* Map::tilesetOf(uint32_t gid, int& id) const {
    gid = gidOf(gid);
    if (gid == 0) return nullptr;
    // Finds the first tileset that starts above gid; the one before it is the only candidate. With
    // tilesets starting at 1 and 101, gid 105 steps back to the second and gets local id 4. This
    // relies on tilesets being sorted by firstGid.
    auto it = std::upper_bound(tilesets.begin(), tilesets.end(), gid,
                               [](uint32_t g, const Tileset& t) { return g < t.firstGid; });
    if (it == tilesets.begin()) return nullptr;
    --it;
    // The candidate starts at or below gid, so the subtraction cannot wrap; a result past its tile
    // count means a gap or the end. id is written only on success.
    if (gid - it->firstGid >= static_cast<uint32_t>(it->tileCount)) return nullptr;
    id = static_cast<int>(gid - it->firstGid);
    // The pointer leads into the tilesets vector and is good only until that vector changes or the
    // map goes away.
    return &*it;
}

const Layer* Map::layer(const std::string& name) const {
    for (const Layer& l : layers) {
        // Names need not be unique, so the order of layers decides which one is found. The pointer
        // is tied to the layers vector in the same way as the one from tilesetOf.
        if (l.name == name) return &l;
    }
    return nullptr;
}

Map loadMap(const std::string& path) {
    const std::string text = readFileBounded(path);
    const size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    Map m = first != std::string::npos && text[first] == '{' ? readTmj(text, path) : readTmx(text, path);
    // Gids can be checked only once all tilesets and layers have been read, so this runs last. If
    // it throws, the caller receives no map at all.
    finishMap(m);
    return m;
}

}  // namespace runner::map
