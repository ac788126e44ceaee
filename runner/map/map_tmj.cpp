// The JSON form of a map (.tmj, .json) and of a tileset (.tsj), read with nlohmann::json.
#include <nlohmann/json.hpp>

#include <string>

#include "runner/map/map_read.h"

namespace runner::map {

namespace {

using nlohmann::json;

// Turns the text of a JSON map or tileset into a Map or a Tileset. The text is parsed whole, then
// small typed getters take one key at a time: a missing or null key gives the fallback, a value of
// the wrong type a MapError. For a map the header is read first, then the tilesets, then Reader
// walks the layer tree and flattens it into m.layers, keeping running totals so that the limits on
// cells and objects hold for the whole map. A tileset goes through the same code whether it is
// embedded in the map or has a file of its own.
constexpr int kMaxJsonDepth = 2 * kMaxGroupDepth + 16;

json parsed(const std::string& text, const std::string& path) {
    try {
        // Deeper nesting than any map needs is refused while parsing.
        return json::parse(text, [&](int depth, json::parse_event_t, json&) {
            // A group takes two levels of JSON, its own object and the "layers" list inside it, so
            // the limit grows by two for each level of groups. Throwing from the callback stops
            // the parse at once, before a deep document is built and walked.
            if (depth > kMaxJsonDepth) throw MapError(path + ": JSON nested deeper than " + std::to_string(kMaxJsonDepth));
            return true;
        });
    } catch (const json::exception& e) {
        throw MapError(path + ": not valid JSON (" + e.what() + ")");
    }
}

// Null counts as missing, but an empty string is returned as it stands, not replaced by the
// fallback. Callers that need a value therefore test for empty themselves.
std::string str(const json& o, const char* key, const std::string& where, const char* fallback = "") {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return fallback;
    if (!it->is_string()) throw MapError(where + ": " + key + " is not a string");
    return it->get<std::string>();
}

double num(const json& o, const char* key, const std::string& where, double fallback = 0) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return fallback;
    if (!it->is_number()) throw MapError(where + ": " + key + " is not a number");
    const double v = it->get<double>();
    if (!std::isfinite(v)) throw MapError(where + ": " + key + " is not a number");
    return v;
}

int64_t integer(const json& o, const char* key, int64_t fallback, int64_t low, int64_t high, const std::string& where) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return fallback;
    if (!it->is_number_integer()) throw MapError(where + ": " + key + " is not a whole number");
    // An unsigned value above INT64_MAX is clamped rather than converted: 18446744073709551615
    // would otherwise turn into -1 and be reported, or accepted, as a negative number.
    const int64_t v = it->is_number_unsigned() && it->get<uint64_t>() > uint64_t{INT64_MAX} ? INT64_MAX : it->get<int64_t>();
    if (v < low || v > high) {
        throw MapError(where + ": " + key + " is " + std::to_string(v) + ", outside " + std::to_string(low) + " to " +
                       std::to_string(high));
    }
    return v;
}

bool flag(const json& o, const char* key, bool fallback, const std::string& where) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) throw MapError(where + ": " + key + " is not true or false");
    return it->get<bool>();
}

// The result refers into o, or to one shared empty list when the key is missing, so o must outlive
// it. Callers can loop over it without first asking whether the key is there.
const json& array(const json& o, const char* key, const std::string& where) {
    static const json kEmpty = json::array();
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return kEmpty;
    if (!it->is_array()) throw MapError(where + ": " + key + " is not a list");
    return *it;
}

// Needed before the getters are used on a list entry: find on a JSON value that is not an object
// reports the key as missing, so a stray number or string would otherwise read as an object with
// all its defaults.
void mustBeObject(const json& o, const std::string& where) {
    if (!o.is_object()) throw MapError(where + " is not a JSON object");
}

Properties readProperties(const json& o, const std::string& where) {
    Properties out;
    for (const json& p : array(o, "properties", where)) {
        mustBeObject(p, where + ": a property");
        const std::string name = str(p, "name", where);
        const std::string type = str(p, "type", where, "string");
        const std::string what = where + ": property " + name;
        Property v;
        auto it = p.find("value");
        // A missing value becomes a JSON null here, so the branches below handle missing and null
        // alike: 0, 0.0, false or empty text, by type.
        const json value = it == p.end() ? json() : *it;
        if (type == "int" || type == "object") {
            v.kind = Property::Kind::Int;
            v.integer = value.is_null() ? 0 : integer(p, "value", 0, INT64_MIN, INT64_MAX, what);
        } else if (type == "float") {
            v.kind = Property::Kind::Float;
            v.number = num(p, "value", what);
        } else if (type == "bool") {
            v.kind = Property::Kind::Bool;
            v.boolean = flag(p, "value", false, what);
        } else if (value.is_string()) {
            // Types not named above (string, colour, file, class) end here and are kept as text,
            // with the kind that a new Property starts with.
            v.text = value.get<std::string>();
        } else if (!value.is_null()) {
            // Any other JSON is stored as its compact text, so a value of {"a": 1} is kept as
            // {"a":1}.
            v.text = value.dump();  // a class's members
        }
        // A later property of the same name replaces the earlier one.
        out[name] = std::move(v);
    }
    return out;
}

Tileset readTilesetObject(const json& e, const std::string& file, uint32_t firstGid) {
    // The file stands in as the error prefix while the name is being read, because where is only
    // being built here. A tileset without a name gives "file: tileset " with nothing after it.
    const std::string where = file + ": tileset " + str(e, "name", file);
    Tileset t;
    t.firstGid = firstGid;
    t.name = str(e, "name", where);
    t.tileWidth = static_cast<int>(integer(e, "tilewidth", 0, 0, kMaxTileSide, where));
    t.tileHeight = static_cast<int>(integer(e, "tileheight", 0, 0, kMaxTileSide, where));
    t.margin = static_cast<int>(integer(e, "margin", 0, 0, kMaxTileSide, where));
    t.spacing = static_cast<int>(integer(e, "spacing", 0, 0, kMaxTileSide, where));
    t.tileCount = static_cast<int>(integer(e, "tilecount", 0, 0, kMaxGid, where));
    t.columns = static_cast<int>(integer(e, "columns", 0, 0, kMaxGid, where));
    setObjectAlignment(t, str(e, "objectalignment", where), where);
    // Offsets may be negative, unlike the sizes above. Without a tileoffset object both keep the
    // values a new Tileset has.
    if (auto it = e.find("tileoffset"); it != e.end() && it->is_object()) {
        t.offsetX = static_cast<int>(integer(*it, "x", 0, -kMaxTileSide, kMaxTileSide, where));
        t.offsetY = static_cast<int>(integer(*it, "y", 0, -kMaxTileSide, kMaxTileSide, where));
    }
    std::optional<uint32_t> trans;
    const std::string image = str(e, "image", where);
    // The image path is resolved against the file holding this object: the map for an embedded
    // tileset, the tileset's own file otherwise.
    if (!image.empty()) t.imagePath = besideFile(file, image);
    if (const std::string tc = str(e, "transparentcolor", where); !tc.empty()) {
        trans = parseColour(tc);
        if (!trans) throw MapError(where + ": transparent colour \"" + tc + "\" is not a colour");
    }
    for (const json& tile : array(e, "tiles", where)) {
        mustBeObject(tile, where + ": a tile");
        const int id = static_cast<int>(integer(tile, "id", -1, 0, kMaxGid, where + ": a tile"));
        Properties props = readProperties(tile, where + " tile " + std::to_string(id));
        // Tiles without properties get no entry, so a lookup here must allow for a missing id.
        if (!props.empty()) t.tileProperties[id] = std::move(props);
        const json& frames = array(tile, "animation", where);
        if (!frames.empty()) {
            mustBeObject(frames[0], where + ": an animation frame");
            // Just the first frame of an animation is kept, and the tile itself stands in when
            // that frame names no tileid. An animation on tile 5 whose frames are 8, 9, 10 gives
            // firstFrames[5] = 8.
            t.firstFrames[id] = static_cast<int>(integer(frames[0], "tileid", id, 0, kMaxGid, where + ": an animation frame"));
        }
    }
    // Must come after the sizes, image path and colour are set, since it checks and completes
    // them.
    finishTileset(t, trans, where);
    return t;
}

// One Reader serves a whole map. The recursion into groups stays on the same object, so cells and
// objects add up over all layers at all depths.
struct Reader {
    Map& m;
    uint64_t cells = 0;
    size_t objects = 0;

    // Groups are not stored: their layers are appended to m.layers in file order, and a group
    // leaves its mark only through visible. A layer marked visible inside a hidden group ends up
    // with shown false, because the flag is combined on the way down.
    void layers(const json& parent, bool visible, int depth) {
        if (depth > kMaxGroupDepth) throw MapError(m.file + ": groups nested deeper than " + std::to_string(kMaxGroupDepth));
        for (const json& e : array(parent, "layers", m.file)) {
            mustBeObject(e, m.file + ": a layer");
            const std::string kind = str(e, "type", m.file);
            const std::string where = m.file + ": layer '" + str(e, "name", m.file) + "'";
            if (m.layers.size() >= kMaxLayers) throw MapError(m.file + ": more than " + std::to_string(kMaxLayers) + " layers");
            if (kind == "imagelayer") throw MapError(where + " is an image layer, which a map here cannot draw");
            if (kind != "tilelayer" && kind != "objectgroup" && kind != "group") {
                throw MapError(where + ": unknown layer type \"" + kind + "\"");
            }
            const bool shown = visible && flag(e, "visible", true, where);
            // The opacity, tint and offset tests stand before the group branch so that they cover
            // groups too. Flattening would otherwise drop a group's opacity or offset silently and
            // its layers would be drawn wrongly.
            if (num(e, "opacity", where, 1) != 1.0) throw MapError(where + ": opacity other than 1, which a map here cannot draw");
            if (!str(e, "tintcolor", where).empty()) throw MapError(where + ": a tint colour, which a map here cannot draw");
            if (num(e, "offsetx", where) != 0 || num(e, "offsety", where) != 0) {
                throw MapError(where + ": an offset, which a map here cannot draw");
            }
            if (kind == "group") {
                layers(e, shown, depth + 1);
                continue;
            }
            Layer l;
            l.name = str(e, "name", where);
            l.visible = shown;
            l.properties = readProperties(e, where);
            if (kind == "tilelayer") {
                if (e.contains("chunks")) throw MapError(where + ": data in chunks (an infinite map)");
                // A layer without its own size takes the map's, which was range-checked when the
                // header was read.
                l.width = static_cast<int>(integer(e, "width", m.width, 0, kMaxMapSide, where));
                l.height = static_cast<int>(integer(e, "height", m.height, 0, kMaxMapSide, where));
                auto data = e.find("data");
                if (data == e.end()) throw MapError(where + ": no data");
                const std::string encoding = str(e, "encoding", where, "csv");
                // Cells come either as a JSON list of numbers or as one encoded string. Without an
                // encoding key "csv" is assumed, which is what lets a plain list through the next
                // test.
                if (data->is_array()) {
                    if (encoding != "csv") throw MapError(where + ": data is a list but the encoding is \"" + encoding + "\"");
                    readList(l, *data, where);
                } else if (data->is_string()) {
                    decodeCells(l, data->get_ref<const std::string&>(), encoding, str(e, "compression", where), cells, where);
                } else {
                    throw MapError(where + ": data is neither a list nor a string");
                }
            } else {
                l.kind = Layer::Kind::Objects;
                for (const json& o : array(e, "objects", where)) {
                    mustBeObject(o, where + ": an object");
                    // Counted before the comparison, so exactly kMaxObjects objects are accepted
                    // and the next one is refused.
                    if (++objects > kMaxObjects) throw MapError(m.file + ": more than " + std::to_string(kMaxObjects) + " objects");
                    Object ob;
                    ob.id = static_cast<int>(integer(o, "id", 0, INT32_MIN, INT32_MAX, where));
                    const std::string ow = where + " object " + std::to_string(ob.id);
                    ob.name = str(o, "name", ow);
                    // The class key wins whenever it is present, even if empty; type is read only
                    // without it, since Tiled versions differ in which of the two they write.
                    ob.type = o.contains("class") ? str(o, "class", ow) : str(o, "type", ow);
                    ob.x = num(o, "x", ow);
                    ob.y = num(o, "y", ow);
                    ob.width = num(o, "width", ow);
                    ob.height = num(o, "height", ow);
                    ob.rotation = num(o, "rotation", ow);
                    ob.visible = flag(o, "visible", true, ow);
                    // The full 32 bits are allowed because the high bits of a gid carry the flip
                    // flags. 0 means that the object shows no tile.
                    ob.gid = static_cast<uint32_t>(integer(o, "gid", 0, 0, 0xFFFFFFFFll, ow));
                    if (o.contains("template")) throw MapError(ow + ": made from a template, which cannot be read here");
                    ob.properties = readProperties(o, ow);
                    l.objects.push_back(std::move(ob));
                }
            }
            m.layers.push_back(std::move(l));
        }
    }

    void readList(Layer& l, const json& data, const std::string& where) {
        // The order matters: size and running total are checked first, then the list's length, and
        // only then is memory reserved, so a huge declared size fails before anything is
        // allocated. A 10 x 5 layer wants 50 cells; a list of 49 is reported as truncated (49 of
        // 50 cells).
        const size_t want = static_cast<size_t>(l.width) * l.height;
        cells += want;
        if (l.width < 1 || l.height < 1 || cells > kMaxCells) throw MapError(where + ": layer size out of bounds");
        if (data.size() > want) throw MapError(where + ": the layer's data is longer than its cells");
        if (data.size() < want) {
            throw MapError(where + ": the layer's data is truncated (" + std::to_string(data.size()) + " of " +
                           std::to_string(want) + " cells)");
        }
        l.cells.reserve(want);
        for (const json& c : data) {
            // The parser stores non-negative whole numbers as unsigned; the second half also
            // admits a signed value that is not negative. Fractions, strings and negative numbers
            // are refused.
            if (!c.is_number_unsigned() && !(c.is_number_integer() && c.get<int64_t>() >= 0)) {
                throw MapError(where + ": a cell is not a gid");
            }
            const uint64_t v = c.get<uint64_t>();
            if (v > 0xFFFFFFFFull) throw MapError(where + ": a cell is not a gid");
            l.cells.push_back(static_cast<uint32_t>(v));
        }
    }
};

}  // namespace

// The path serves both as the error prefix and as the base for the image, so the image is found
// beside the tileset and not beside the map that uses it.
Tileset readTsj(const std::string& text, const std::string& path, uint32_t firstGid) {
    const json doc = parsed(text, path);
    mustBeObject(doc, path);
    Tileset t = readTilesetObject(doc, path, firstGid);
    t.file = path;
    return t;
}

// The order of steps matters: m.file and the map's size must be set before the layers are read, as
// Reader uses them for errors and default sizes. Gids are not matched against the tilesets here;
// that is left to finishMap.
Map readTmj(const std::string& text, const std::string& path) {
    const json doc = parsed(text, path);
    mustBeObject(doc, path);
    // A document without a type is taken for a map, while one that says "tileset" is refused here.
    if (str(doc, "type", path, "map") != "map") throw MapError(path + ": not a Tiled map (type \"" + str(doc, "type", path) + "\")");
    Map m;
    m.file = path;
    m.width = static_cast<int>(integer(doc, "width", 0, 0, kMaxMapSide, path));
    m.height = static_cast<int>(integer(doc, "height", 0, 0, kMaxMapSide, path));
    m.tileWidth = static_cast<int>(integer(doc, "tilewidth", 0, 0, kMaxTileSide, path));
    m.tileHeight = static_cast<int>(integer(doc, "tileheight", 0, 0, kMaxTileSide, path));
    checkMapHeader(m, str(doc, "orientation", path, "orthogonal"), flag(doc, "infinite", false, path));
    const std::string order = str(doc, "renderorder", path, "right-down");
    if (order == "right-down") {
        m.renderOrder = RenderOrder::RightDown;
    } else if (order == "right-up") {
        m.renderOrder = RenderOrder::RightUp;
    } else if (order == "left-down") {
        m.renderOrder = RenderOrder::LeftDown;
    } else if (order == "left-up") {
        m.renderOrder = RenderOrder::LeftUp;
    } else {
        throw MapError(path + ": unknown render order \"" + order + "\"");
    }
    if (const std::string bg = str(doc, "backgroundcolor", path); !bg.empty()) {
        m.background = parseColour(bg);
        if (!m.background) throw MapError(path + ": background colour \"" + bg + "\" is not a colour");
    }
    m.properties = readProperties(doc, path + ": map");
    for (const json& e : array(doc, "tilesets", path)) {
        mustBeObject(e, path + ": a tileset");
        if (m.tilesets.size() >= kMaxTilesets) throw MapError(path + ": more than " + std::to_string(kMaxTilesets) + " tilesets");
        // The range starts at 1 but the fallback is 0, so a written 0 fails inside integer and a
        // missing key is caught by the next line.
        const auto firstGid = static_cast<uint32_t>(integer(e, "firstgid", 0, 1, kMaxGid, path + ": tileset"));
        if (firstGid == 0) throw MapError(path + ": a tileset without its firstgid");
        if (const std::string source = str(e, "source", path); !source.empty()) {
            try {
                addTileset(m, loadExternalTileset(besideFile(path, source), firstGid));
            } catch (const MapError& e) {
                // The tileset's own error already starts with its file; putting the map's path in
                // front shows which map asked for it.
                throw MapError(path + ": tileset " + e.what());
            }
        } else {
            addTileset(m, readTilesetObject(e, path, firstGid));
        }
    }
    // The document itself acts as the outermost group: depth 0 and visible, with its "layers" list
    // read like that of a group.
    Reader{m}.layers(doc, true, 0);
    return m;
}

}  // namespace runner::map
