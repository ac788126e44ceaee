// The XML form of a map (.tmx) and of a tileset (.tsx), read with tinyxml2.
//
// tinyxml2 reads no document type definitions (so expands no entities of the file's own)
// and refuses elements nested deeper than 100.
#include <tinyxml2.h>

#include <string>

#include "runner/map/map_read.h"

namespace runner::map {

namespace {

using tinyxml2::XMLElement;

// Turns the text of an XML map or tileset into a Map or a Tileset. tinyxml2 builds the document,
// and small getters then read attributes, giving a fallback when one is missing and checking
// numbers against a range. For a map the root's attributes come first, then the tilesets, then
// Reader walks the layer elements, flattens groups into m.layers and keeps running totals of cells
// and objects for the whole map. Embedded tilesets and those in their own file share one reading
// function. Elements are borrowed from the XMLDocument, so they are used only while it lives, and
// what is kept is copied into strings and numbers.
std::string attr(const XMLElement* e, const char* name, const char* fallback = "") {
    const char* v = e->Attribute(name);
    return v != nullptr ? v : fallback;
}

// The fallback skips the range check, so it may lie outside [low, high] to mark a missing
// attribute. Both limits must fit an int because the result is cast to one; a value that needs all
// 32 bits, such as a gid with flip flags, has to go through parseInteger directly.
int intAttr(const XMLElement* e, const char* name, int fallback, int64_t low, int64_t high, const std::string& where) {
    const char* v = e->Attribute(name);
    if (v == nullptr) return fallback;
    return static_cast<int>(parseInteger(v, low, high, where + ": " + e->Name() + " " + name));
}

// A missing attribute reads as 0, which suits positions, sizes and offsets. Where the default is
// something else, as with opacity, the caller must also ask whether the attribute is there.
double numberAttr(const XMLElement* e, const char* name, const std::string& where) {
    const char* v = e->Attribute(name);
    return v == nullptr ? 0.0 : parseNumber(v, where + ": " + e->Name() + " " + name);
}

// Flags are written as 0 or 1 in this form; the range turns any other number into an error instead
// of taking it for true.
bool flagAttr(const XMLElement* e, const char* name, bool fallback, const std::string& where) {
    return intAttr(e, name, fallback ? 1 : 0, 0, 1, where) != 0;
}

// Both readers go through here before touching the document. The document keeps its own copy of
// the text, so the elements point into doc and not into the caller's string.
void parse(tinyxml2::XMLDocument& doc, const std::string& text, const std::string& path) {
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        throw MapError(path + ": not well-formed XML (" + (doc.ErrorStr() != nullptr ? doc.ErrorStr() : "") + ")");
    }
}

Properties readProperties(const XMLElement* parent, const std::string& where) {
    Properties out;
    // Only the first "properties" child is read, and an element without one gives an empty set.
    const XMLElement* list = parent->FirstChildElement("properties");
    if (list == nullptr) return out;
    for (const XMLElement* p = list->FirstChildElement("property"); p != nullptr; p = p->NextSiblingElement("property")) {
        const std::string name = attr(p, "name");
        const std::string type = attr(p, "type", "string");
        const std::string what = where + ": property " + name;
        // The attribute is preferred, and the element's text is the second choice because Tiled
        // writes string values with line breaks that way. With neither, the value is empty.
        std::string value = p->Attribute("value") != nullptr ? attr(p, "value") : (p->GetText() ? p->GetText() : "");
        Property v;
        if (type == "int" || type == "object") {
            v.kind = Property::Kind::Int;
            // An empty value counts as 0 here and for floats, since the number parsers are given
            // "0" in its place.
            v.integer = parseInteger(value.empty() ? "0" : value, INT64_MIN, INT64_MAX, what);
        } else if (type == "float") {
            v.kind = Property::Kind::Float;
            v.number = parseNumber(value.empty() ? "0" : value, what);
        } else if (type == "bool") {
            v.kind = Property::Kind::Bool;
            // Unlike numbers, a boolean is not checked: any text other than "true" or "1" gives
            // false.
            v.boolean = value == "true" || value == "1";
        } else {
            v.text = value;  // string, color, file, class
        }
        // When a name is repeated, the last property wins.
        out[name] = std::move(v);
    }
    return out;
}

// A tileset element, embedded in a map (where: the map's file) or the root of a .tsx.
Tileset readTilesetElement(const XMLElement* e, const std::string& file, uint32_t firstGid) {
    // Built first because every check below uses it as the start of its error, so the message
    // names both file and tileset.
    const std::string where = file + ": tileset " + attr(e, "name");
    Tileset t;
    t.firstGid = firstGid;
    t.name = attr(e, "name");
    t.tileWidth = intAttr(e, "tilewidth", 0, 0, kMaxTileSide, where);
    t.tileHeight = intAttr(e, "tileheight", 0, 0, kMaxTileSide, where);
    t.margin = intAttr(e, "margin", 0, 0, kMaxTileSide, where);
    t.spacing = intAttr(e, "spacing", 0, 0, kMaxTileSide, where);
    t.tileCount = intAttr(e, "tilecount", 0, 0, kMaxGid, where);
    t.columns = intAttr(e, "columns", 0, 0, kMaxGid, where);
    setObjectAlignment(t, attr(e, "objectalignment"), where);
    if (const XMLElement* o = e->FirstChildElement("tileoffset")) {
        t.offsetX = intAttr(o, "x", 0, -kMaxTileSide, kMaxTileSide, where);
        t.offsetY = intAttr(o, "y", 0, -kMaxTileSide, kMaxTileSide, where);
    }
    // Stays empty unless the image names a colour, which tells finishTileset that no pixels are to
    // be made transparent.
    std::optional<uint32_t> trans;
    if (const XMLElement* image = e->FirstChildElement("image")) {
        if (image->Attribute("source") == nullptr) throw MapError(where + ": an embedded image (no source), which cannot be read here");
        // Relative to the file that holds this element, so an embedded tileset's image is looked
        // up beside the map.
        t.imagePath = besideFile(file, attr(image, "source"));
        if (image->Attribute("trans") != nullptr) {
            trans = parseColour(attr(image, "trans"));
            if (!trans) throw MapError(where + ": trans colour \"" + attr(image, "trans") + "\" is not a colour");
        }
    }
    for (const XMLElement* tile = e->FirstChildElement("tile"); tile != nullptr; tile = tile->NextSiblingElement("tile")) {
        const int id = intAttr(tile, "id", -1, 0, kMaxGid, where);
        if (tile->FirstChildElement("image") != nullptr && t.imagePath.empty()) continue;  // refused by finishTileset
        Properties props = readProperties(tile, where + " tile " + std::to_string(id));
        // Stored only when there is something to store, so tileProperties holds no empty sets.
        if (!props.empty()) t.tileProperties[id] = std::move(props);
        if (const XMLElement* a = tile->FirstChildElement("animation")) {
            // Only the first frame counts. A frame without a tileid falls back to the tile's own
            // id, and a tile without an animation gets no entry.
            if (const XMLElement* f = a->FirstChildElement("frame")) t.firstFrames[id] = intAttr(f, "tileid", id, 0, kMaxGid, where);
        }
    }
    // Comes last, as it works on the sizes, image path and colour gathered above.
    finishTileset(t, trans, where);
    return t;
}

// Made once per map and reused through the recursion, so its two counters run over every layer and
// group rather than starting again in each.
struct Reader {
    Map& m;
    uint64_t cells = 0;
    size_t objects = 0;

    // Appends the tile and object layers below parent to m.layers in document order, going into
    // each group where it stands. The visible argument carries the state of the enclosing groups:
    // with a hidden group around it, a layer is stored as not visible whatever it says itself.
    void layers(const XMLElement* parent, bool visible, int depth) {
        if (depth > kMaxGroupDepth) throw MapError(m.file + ": groups nested deeper than " + std::to_string(kMaxGroupDepth));
        for (const XMLElement* e = parent->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            const std::string kind = e->Name();
            // All children are walked, not one name at a time, because layers of different kinds
            // are mixed and their order must be kept. Elements such as tileset and properties are
            // passed over here; readTmx reads them itself.
            if (kind != "layer" && kind != "objectgroup" && kind != "group" && kind != "imagelayer") continue;
            const std::string where = m.file + ": layer '" + attr(e, "name") + "'";
            // Tested before the push, so m.layers holds at most kMaxLayers entries. Groups add
            // none themselves.
            if (m.layers.size() >= kMaxLayers) throw MapError(m.file + ": more than " + std::to_string(kMaxLayers) + " layers");
            if (kind == "imagelayer") throw MapError(where + " is an image layer, which a map here cannot draw");
            const bool shown = visible && flagAttr(e, "visible", true, where);
            // numberAttr gives 0 for a missing opacity, so the second test is needed to let such a
            // layer through. A written 0.5 or 0 is refused.
            if (numberAttr(e, "opacity", where) != 1.0 && e->Attribute("opacity") != nullptr) {
                throw MapError(where + ": opacity " + attr(e, "opacity") + ": only layers of opacity 1 can be drawn here");
            }
            if (e->Attribute("tintcolor") != nullptr) throw MapError(where + ": a tint colour, which a map here cannot draw");
            // These tests run before the group branch, so a group with an offset, tint or opacity
            // is refused as well; its effect would be lost once its layers are flattened.
            if (numberAttr(e, "offsetx", where) != 0 || numberAttr(e, "offsety", where) != 0) {
                throw MapError(where + ": an offset, which a map here cannot draw");
            }
            if (kind == "group") {
                layers(e, shown, depth + 1);
                continue;
            }
            Layer l;
            l.name = attr(e, "name");
            l.visible = shown;
            l.properties = readProperties(e, where);
            if (kind == "layer") {
                l.kind = Layer::Kind::Tiles;
                // Without its own width or height the layer takes the map's, so the map's size has
                // to be read before any layer.
                l.width = intAttr(e, "width", m.width, 0, kMaxMapSide, where);
                l.height = intAttr(e, "height", m.height, 0, kMaxMapSide, where);
                const XMLElement* data = e->FirstChildElement("data");
                if (data == nullptr) throw MapError(where + ": no data");
                if (data->FirstChildElement("chunk") != nullptr) throw MapError(where + ": data in chunks (an infinite map)");
                const std::string encoding = attr(data, "encoding");
                // No encoding attribute means one tile element per cell; any named encoding is
                // text for decodeCells. Both routes add to the same cells total.
                if (encoding.empty()) {
                    readXmlCells(l, data, where);
                } else {
                    // GetText gives null for an empty element, which must not reach the string
                    // view, so empty text is passed and decodeCells judges it.
                    decodeCells(l, data->GetText() ? data->GetText() : "", encoding, attr(data, "compression"), cells, where);
                }
            } else {
                l.kind = Layer::Kind::Objects;
                for (const XMLElement* o = e->FirstChildElement("object"); o != nullptr; o = o->NextSiblingElement("object")) {
                    // The increment comes first, so the limit itself is still allowed and one
                    // object more is an error.
                    if (++objects > kMaxObjects) throw MapError(m.file + ": more than " + std::to_string(kMaxObjects) + " objects");
                    const std::string ow = where + " object " + attr(o, "id");
                    Object ob;
                    ob.id = intAttr(o, "id", 0, INT32_MIN, INT32_MAX, ow);
                    ob.name = attr(o, "name");
                    // The class attribute is taken if present, even when empty, and type
                    // otherwise.
                    ob.type = o->Attribute("class") != nullptr ? attr(o, "class") : attr(o, "type");
                    ob.x = numberAttr(o, "x", ow);
                    ob.y = numberAttr(o, "y", ow);
                    ob.width = numberAttr(o, "width", ow);
                    ob.height = numberAttr(o, "height", ow);
                    ob.rotation = numberAttr(o, "rotation", ow);
                    ob.visible = flagAttr(o, "visible", true, ow);
                    // parseInteger is called directly because a flipped tile sets high bits:
                    // 0x80000001 is 2147483649, too large for the int that intAttr returns.
                    if (o->Attribute("gid") != nullptr) ob.gid = static_cast<uint32_t>(parseInteger(attr(o, "gid"), 0, 0xFFFFFFFFll, ow + ": gid"));
                    if (o->Attribute("template") != nullptr) throw MapError(ow + ": made from a template, which cannot be read here");
                    ob.properties = readProperties(o, ow);
                    l.objects.push_back(std::move(ob));
                }
            }
            m.layers.push_back(std::move(l));
        }
    }

    // The deprecated XML encoding: one <tile gid="..."/> per cell.
    void readXmlCells(Layer& l, const XMLElement* data, const std::string& where) {
        // The cells are counted as they are read, since the number of tile elements is not known
        // beforehand. The size is checked first, and the test inside the loop stops at the first
        // surplus element, so l.cells does not grow past want.
        const size_t want = static_cast<size_t>(l.width) * l.height;
        cells += want;
        if (l.width < 1 || l.height < 1 || cells > kMaxCells) throw MapError(where + ": layer size out of bounds");
        for (const XMLElement* t = data->FirstChildElement("tile"); t != nullptr; t = t->NextSiblingElement("tile")) {
            if (l.cells.size() == want) throw MapError(where + ": the layer's data is longer than its cells");
            const char* g = t->Attribute("gid");
            // A tile element without a gid is an empty cell and still takes its place, so the
            // cells after it keep their positions.
            l.cells.push_back(g == nullptr ? 0u : static_cast<uint32_t>(parseInteger(g, 0, 0xFFFFFFFFll, where + ": a cell")));
        }
        // Too many was caught in the loop, so a difference here means too few: a 4 x 3 layer with
        // 11 elements reports 11 of 12 cells.
        if (l.cells.size() != want) {
            throw MapError(where + ": the layer's data is truncated (" + std::to_string(l.cells.size()) + " of " +
                           std::to_string(want) + " cells)");
        }
    }
};

}  // namespace

// Setting t.file marks where the tileset came from; a tileset embedded in a map does not get it
// from readTilesetElement.
Tileset readTsx(const std::string& text, const std::string& path, uint32_t firstGid) {
    tinyxml2::XMLDocument doc;
    parse(doc, text, path);
    const XMLElement* root = doc.RootElement();
    if (root == nullptr || std::string(root->Name()) != "tileset") throw MapError(path + ": not a Tiled tileset (no <tileset>)");
    Tileset t = readTilesetElement(root, path, firstGid);
    t.file = path;
    return t;
}

// Steps depend on each other: m.file and the sizes are used by the layers, so they come first.
// Whether each gid lies within a tileset is not checked here but left to finishMap.
Map readTmx(const std::string& text, const std::string& path) {
    tinyxml2::XMLDocument doc;
    parse(doc, text, path);
    const XMLElement* root = doc.RootElement();
    if (root == nullptr || std::string(root->Name()) != "map") throw MapError(path + ": not a Tiled map (no <map>)");
    Map m;
    m.file = path;
    m.width = intAttr(root, "width", 0, 0, kMaxMapSide, path + ": map");
    m.height = intAttr(root, "height", 0, 0, kMaxMapSide, path + ": map");
    m.tileWidth = intAttr(root, "tilewidth", 0, 0, kMaxTileSide, path + ": map");
    m.tileHeight = intAttr(root, "tileheight", 0, 0, kMaxTileSide, path + ": map");
    // Called as soon as the four sizes are in m, before any tileset is loaded or layer read, so an
    // unsuitable map fails early.
    checkMapHeader(m, attr(root, "orientation", "orthogonal"), flagAttr(root, "infinite", false, path + ": map"));
    const std::string order = attr(root, "renderorder", "right-down");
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
    if (root->Attribute("backgroundcolor") != nullptr) {
        m.background = parseColour(attr(root, "backgroundcolor"));
        if (!m.background) throw MapError(path + ": background colour \"" + attr(root, "backgroundcolor") + "\" is not a colour");
    }
    m.properties = readProperties(root, path + ": map");
    for (const XMLElement* e = root->FirstChildElement("tileset"); e != nullptr; e = e->NextSiblingElement("tileset")) {
        if (m.tilesets.size() >= kMaxTilesets) throw MapError(path + ": more than " + std::to_string(kMaxTilesets) + " tilesets");
        // 0 is below the allowed range and so can come back only as the fallback, which makes the
        // next line a test for a missing attribute.
        const auto firstGid = static_cast<uint32_t>(intAttr(e, "firstgid", 0, 1, kMaxGid, path + ": tileset"));
        if (firstGid == 0) throw MapError(path + ": a tileset without its firstgid");
        if (e->Attribute("source") != nullptr) {
            try {
                addTileset(m, loadExternalTileset(besideFile(path, attr(e, "source")), firstGid));
            } catch (const MapError& e) {
                // The map's path goes in front of the tileset's own message, so the error starts
                // with the file being read and still names the one that failed.
                throw MapError(path + ": tileset " + e.what());
            }
        } else {
            // An embedded tileset is resolved against the map's path, as the map is the file
            // holding it.
            addTileset(m, readTilesetElement(e, path, firstGid));
        }
    }
    // The root stands for an outermost visible group at depth 0.
    Reader{m}.layers(root, true, 0);
    return m;
}

}  // namespace runner::map
