// Tests of Map: Tiled maps drawn on the tile plane, compared with Tiled's own renderer.
//
// Each test map (tests/runner/maps, made by make_maps.py there) is drawn by spritehost and
// by Tiled's tmxrasterizer, and the two are compared pixel for pixel. tmxrasterizer draws
// on a transparent image, spritehost on a surface whose Backdrop is kBackdrop: where the
// map leaves the plane uncovered (an empty cell, a tile's transparent pixels) spritehost
// shows the backdrop, so tmxrasterizer's pixels are laid over kBackdrop before comparing.
// A pixel tmxrasterizer leaves opaque or fully transparent is compared exactly; one it
// leaves partly transparent (a partly transparent tile over nothing) it has stored
// unpremultiplied, which loses what it drew by up to one step a channel, so that pixel
// is compared within 1. Partly transparent tiles over opaque ones come out opaque from
// both and are compared exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>

#include <zlib.h>

#include "runner/draw/image_io.h"
#include "tests/runner/harness.h"

namespace {

using runner_test::Outcome;
using runner_test::Workspace;

const std::string kMaps = SS_EXAMPLES "/../tests/runner/maps/";
constexpr uint32_t kBackdrop = 0x203040;

// tmxrasterizer, found on the PATH. Missing, the test is skipped saying so, except in CI
// (CI set), where it must be there.
bool haveRasterizer() {
    if (std::system("command -v tmxrasterizer >/dev/null 2>&1") == 0) return true;
    if (std::getenv("CI") != nullptr) {
        ADD_FAILURE() << "tmxrasterizer is missing (Debian package tiled), and CI must compare maps with it";
    }
    return false;
}

#define NEED_RASTERIZER()                                                                              \
    if (!haveRasterizer()) GTEST_SKIP() << "tmxrasterizer is not installed (Debian package tiled): " \
                                           "the comparisons with Tiled's renderer did not run"

// Tiled's picture of a map (object layers hidden: Map draws tile layers only).
runner::Image rasterize(const Workspace& w, const std::string& map, const std::string& out) {
    const std::string cmd = "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=" + runner_test::quote(w.dir().string()) +
                            " timeout 60 tmxrasterizer --hide-layer things " + runner_test::quote(map) + " " +
                            runner_test::quote(out) + " >/dev/null 2>&1";
    runner::Image image;
    std::string error;
    if (std::system(cmd.c_str()) != 0 || !runner::loadPngWithAlpha(out, image, error)) image.width = 0;
    return image;
}

// Draws the map on a view of viewW x viewH that scrolls by (dx, dy) at each of steps
// frames; drawFrame: the frame at which map:draw is called (0: before the first).
const char* kDrawScene = R"(
local path, vw, vh, dx, dy, steps, drawFrame = host.args[1], tonumber(host.args[2]), tonumber(host.args[3]),
  tonumber(host.args[4]), tonumber(host.args[5]), tonumber(host.args[6]), tonumber(host.args[7])
local map = Map.load(path)
vw, vh = vw > 0 and vw or map.pixelWidth, vh > 0 and vh or map.pixelHeight
local win = Window{width = vw, height = vh}
local surface = win:SpriteSurface{left = 0, top = 0, width = vw, height = vh}
surface.Backdrop = Picture.new(1, 1, 0x203040)
if drawFrame == 0 then map:draw(surface) end
function surface.NextFrame(s)
  if host.frame == drawFrame then map:draw(s) end
  if host.frame <= steps then s:Scroll(dx, dy) end
end
surface:Run()
)";

struct Compared {
    long exact = 0, withinOne = 0, backdrop = 0, white = 0, differing = 0;
    std::string first;
};

// Our frame against Tiled's picture from (ox, oy).
Compared compare(const runner::Image& ours, const runner::Image& tiled, int ox, int oy) {
    Compared c;
    for (int y = 0; y < ours.height; ++y) {
        for (int x = 0; x < ours.width; ++x) {
            const uint32_t got = runner_test::at(ours, x, y);
            const uint32_t ref = runner_test::at(tiled, x + ox, y + oy);
            const uint32_t a = ref >> 24;
            bool same = false;
            if (a == 0) {
                same = got == kBackdrop;
                c.backdrop += same;
            } else if (a == 255) {
                same = got == (ref & 0xFFFFFF);
                c.white += same && got == 0xFFFFFF;
            } else {
                same = true;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const int want = static_cast<int>((((ref >> shift) & 0xFF) * a + ((kBackdrop >> shift) & 0xFF) * (255 - a) + 127) / 255);
                    same = same && std::abs(static_cast<int>((got >> shift) & 0xFF) - want) <= 1;
                }
                c.withinOne += same;
            }
            if (same) {
                c.exact += a == 0 || a == 255;
            } else if (c.differing++ == 0) {
                char text[128];
                std::snprintf(text, sizeof text, "(%d, %d): ours %06X, Tiled's %08X", x, y, got, ref);
                c.first = text;
            }
        }
    }
    return c;
}

struct MapCase {
    const char* file;
    int width, height;  // the map's pixels
    bool white;         // opaque white pixels show
    bool partial;       // partly transparent pixels over nothing
};

// Every layer encoding of the XML form (CSV, the deprecated XML, base64 plain, zlib, gzip),
// the JSON form as the editor exports it, tilesets of both forms, embedded and in files.
// world: three tilesets (16 x 16 with alpha; 16 x 16 with margin, spacing and a trans
// colour; 24 x 24 standing on 16 x 16 cells with a tile offset), every flip combination,
// a hidden layer and a hidden group, opaque white pixels, big tiles that overlap (drawn in each of the four
// render orders), an animated tile (drawn as its first frame). narrow: 20 x 12 tiles,
// which do not divide 64, made in the JSON form and exported to the XML form by the
// editor, turned diagonally (a turned tile is 12 wide and 20 high) and partly transparent
// over opaque tiles. large: 80 x 72 tiles, each across several tiles of the plane. And
// the platformer example's level.
const MapCase kMapCases[] = {
    {"world_csv.tmx", 208, 144, true, true},       {"world_xml.tmx", 208, 144, true, true},
    {"world_base64.tmx", 208, 144, true, true},    {"world_zlib.tmx", 208, 144, true, true},
    {"world_gzip.tmx", 208, 144, true, true},      {"world_tsj.tmx", 208, 144, true, true},
    {"world_csv.tmj", 208, 144, true, true},       {"world_gzip.tmj", 208, 144, true, true},
    {"world_tsj.tmj", 208, 144, true, true},       {"world_right-up.tmx", 208, 144, true, true},
    {"world_left-down.tmx", 208, 144, true, true}, {"world_left-up.tmx", 208, 144, true, true},
    {"narrow.tmj", 220, 108, false, false}, {"narrow.tmx", 220, 108, false, false},
    {"large.tmx", 240, 144, false, false},  {"../../../examples/platformer/level.tmx", 960, 192, true, false},
};

TEST(Map, EveryTestMapIsDrawnAsTiledDrawsIt) {
    NEED_RASTERIZER();
    for (const MapCase& m : kMapCases) {
        SCOPED_TRACE(m.file);
        Workspace w;
        const std::string scene = w.write("scene.lua", kDrawScene);
        const runner::Image tiled = rasterize(w, kMaps + m.file, w.path("tiled.png"));
        ASSERT_EQ(tiled.width, m.width);
        ASSERT_EQ(tiled.height, m.height);
        const Outcome o = w.run({scene, "--frames", "1", "--quiet", "--out", w.path("ours.png"), "--", kMaps + m.file,
                                 "0", "0", "0", "0", "0", "0"});
        ASSERT_EQ(o.status, 0) << o.err;
        const runner::Image ours = runner_test::png(w.path("ours.png"));
        ASSERT_EQ(ours.width, m.width);
        const Compared c = compare(ours, tiled, 0, 0);
        EXPECT_EQ(c.differing, 0) << "first at " << c.first;
        EXPECT_GT(c.backdrop, 0) << "the plane's backdrop shows where the map is transparent";
        if (m.white) {
            EXPECT_GT(c.white, 0) << "opaque white tile pixels show on the plane";
        }
        if (m.partial) {
            EXPECT_GT(c.withinOne, 0) << "partly transparent tiles over nothing";
        }
    }
}

// The map as the view scrolls over it, and drawn on a surface that has shown frames
// already: the tiles painted as they come into view, and those repainted, are Tiled's.
TEST(Map, ScrollingAndLateDrawingShowTheMapWhereTiledHasIt) {
    NEED_RASTERIZER();
    struct Case {
        const char* file;
        int view, dx, dy, steps, drawFrame, endX, endY;
    } cases[] = {
        {"world_zlib.tmx", 100, 6, 4, 15, 0, 90, 60},  // down and right across plane tiles
        {"narrow.tmj", 90, 13, 5, 8, 0, 104, 40},      // 20 x 12 tiles, in 13-pixel steps
        {"world_csv.tmj", 100, 6, 4, 15, 5, 90, 60},   // drawn at the fifth frame, then scrolled on
        {"world_csv.tmx", 100, 6, 4, 12, 20, 72, 48},  // drawn after the scrolling
        {"large.tmx", 100, 9, 5, 12, 0, 108, 60},      // 80 x 72 tiles
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.file) + " drawn at frame " + std::to_string(k.drawFrame));
        Workspace w;
        const std::string scene = w.write("scene.lua", kDrawScene);
        const runner::Image tiled = rasterize(w, kMaps + k.file, w.path("tiled.png"));
        ASSERT_GT(tiled.width, 0);
        const Outcome o = w.run({scene, "--frames", "24", "--quiet", "--out", w.path("ours.png"), "--", kMaps + k.file,
                                 std::to_string(k.view), "60", std::to_string(k.dx), std::to_string(k.dy),
                                 std::to_string(k.steps), std::to_string(k.drawFrame)});
        ASSERT_EQ(o.status, 0) << o.err;
        const runner::Image ours = runner_test::png(w.path("ours.png"));
        ASSERT_EQ(ours.width, k.view);
        const Compared c = compare(ours, tiled, k.endX, k.endY);
        EXPECT_EQ(c.differing, 0) << "first at " << c.first;
    }
}

// What the script asks of a map: its sizes and properties, the tile at a point with its
// flips, a tile's property at a point (hidden layers answer too), the objects, and a tile
// object made into a sprite (white transparent, as every sprite).
TEST(Map, AnswersInWorldPixelsAndMakesSpritesOfTileObjects) {
    Workspace w;
    const std::string scene = w.write("scene.lua", R"(
local map = Map.load(host.args[1])
print(map.width, map.height, map.tileWidth, map.tileHeight, map.pixelWidth, map.pixelHeight)
print(map.properties.title, map.properties.gravity, table.concat(map.layers, ","))
print(map:tileAt("ground", 0, 0), map:tileAt("ground", 15.9, 15.9), map:tileAt("ground", 16, 0))
print(map:tileAt("ground", 3 * 16 + 2, 2 * 16 + 2), map:tileAt("ground", -1, 0), map:tileAt("ground", 208, 0))
print(map:tileAt("deco", 16 + 3, 16 + 3))       -- tileset b, not flipped
print(map:tileAt("deco", 4 * 16 + 1, 16 + 1))   -- flipped horizontally
print(map:tileAt(3, 11 * 16, 5 * 16 + 15))      -- by number: deco, tileset a, flipped diagonally
print(map:property(1, 1, "solid"), map:property(1, 1, "friction"), map:property(17, 1, "solid"))
print(map:property(7 * 16 + 1, 1 * 16 + 1, "kind"), map:tileProperties(1).friction)
for _, o in ipairs(map:objects("things")) do
  print(o.id, o.name, o.type, o.class, o.x, o.y, o.width, o.height, o.gid, o.properties.to)
end
local win = Window{width = 208, height = 144}
local surface = win:SpriteSurface{left = 0, top = 0, width = 208, height = 144}
surface.Backdrop = Picture.new(1, 1, 0x203040)
local coin = map:newSprite(surface, map:objects("things")[1])
print(coin.X, coin.Y, coin.Image.width, coin.Image == map:tilePicture(2))
local ok, e = pcall(map.tileAt, map, "things", 0, 0) print(e)
ok, e = pcall(map.tileAt, map, "grund", 0, 0) print(e)
ok, e = pcall(map.newSprite, map, surface, map:objects("things")[2]) print(e)
ok, e = pcall(function() map:draw(42) end) print(e)
ok, e = pcall(function() map:newSprite(nil, map:objects("things")[1]) end) print(e)
ok, e = pcall(function() return map.tileAtt end) print(e)
ok, e = pcall(function() return map.widht end) print(e)
)");
    // The XML form and the JSON form of one map answer alike.
    for (const char* file : {"world_zlib.tmx", "world_gzip.tmj"}) {
        SCOPED_TRACE(file);
        const Outcome o = w.run({scene, "--frames", "1", "--quiet", "--", kMaps + file});
        ASSERT_EQ(o.status, 0) << o.err;
        // ground cell (x, y) holds 1 + (3x + 5y) % 8; deco cells hold tileset b's gids 9 on.
        const std::string want =
            "13\t9\t16\t16\t208\t144\n"
            "the test world\t9.5\tground,hidden,deco,big,offtoo,things\n"
            "1\t1\t4\tfalse\tfalse\tfalse\n"
            "nil\tnil\tnil\n"
            "9\tfalse\tfalse\tfalse\n"
            "10\ttrue\tfalse\tfalse\n"
            "6\tfalse\tfalse\ttrue\n"
            "true\t3\tnil\n"
            "spikes\t3\n"
            "1\tcoin\tpickup\tpickup\t32\t48\t16\t16\t2\tnil\n"
            "2\tdoor\texit\texit\t100.5\t20\t30\t40\tnil\tlevel2\n"
            "3\tflipped\t\t\t64\t128\t16\t16\t" + std::to_string(3u | 0x80000000u) + "\tnil\n"
            "32\t32\t16\ttrue\n";
        EXPECT_EQ(o.out.substr(0, want.size()), want) << o.out;
        EXPECT_NE(o.out.find("map:tileAt: layer 'things' is an object layer"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("the map has no layer 'grund', did you mean `ground`?"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("map:newSprite: the object is no tile object"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("scene.lua:23: map:draw expects a SpriteSurface, got number"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("scene.lua:24: map:newSprite expects a SpriteSurface, got nil"), std::string::npos) << o.out;
        // A misspelt method is offered as a misspelt field is.
        EXPECT_NE(o.out.find("Map has no member tileAtt, did you mean `tileAt`?"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("Map has no member widht, did you mean `width`?"), std::string::npos) << o.out;
    }
}

// A tile object's sprite shows the tile's pixels, its corner mark included, and leaves
// the tile's hole (alpha 0) transparent: the map's tile 2 has one at its middle.
TEST(Map, ATileObjectSpriteIsTransparentWhereItsTileIs) {
    Workspace w;
    const std::string scene = w.write("scene.lua", R"(
local map = Map.load(host.args[1])
local win = Window{width = 64, height = 64}
local surface = win:SpriteSurface{left = 0, top = 0, width = 64, height = 64}
surface.Backdrop = Picture.new(1, 1, 0x203040)
local s = surface:NewSprite(map:tilePicture(3), 0, 0)
local flipped = surface:NewSprite(map:tilePicture(3 | 0x80000000), 32, 0)
surface:Update()
print(string.format("%06X %06X %06X %06X", win:pixel(1, 1), win:pixel(8, 8), win:pixel(32 + 14, 1), win:pixel(32 + 1, 1)))
)");
    const Outcome o = w.run({scene, "--frames", "1", "--quiet", "--", kMaps + "world_csv.tmx"});
    ASSERT_EQ(o.status, 0) << o.err;
    // the corner mark at the top-left, the hole shows the backdrop; flipped, the mark is at the right.
    EXPECT_EQ(o.out.substr(0, 21), "FFFF00 203040 FFFF00 ") << o.out;
    EXPECT_NE(o.out.substr(21, 6), "FFFF00") << o.out;
}

}  // namespace

namespace {

// A map of 2 x 2 cells on tileset a (8 tiles) whose parts a case replaces.
struct BadMap {
    const char* what;
    std::string file;     // written as bad.<ext>
    std::string message;  // what the error says, after "scene.lua:2: Map.load: "
};

std::string tmx(const std::string& mapAttrs, const std::string& tileset, const std::string& layers) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" orientation=\"orthogonal\" "
           "renderorder=\"right-down\" width=\"2\" height=\"2\" tilewidth=\"16\" tileheight=\"16\" " + mapAttrs + ">\n" +
           tileset + layers + "</map>\n";
}
const std::string kTileset =
    " <tileset firstgid=\"1\" name=\"a\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"8\" columns=\"4\">\n"
    "  <image source=\"a.png\" width=\"64\" height=\"32\"/>\n </tileset>\n";
std::string layer(const std::string& dataAttrs, const std::string& data, const std::string& layerAttrs = "") {
    return " <layer id=\"1\" name=\"ground\" width=\"2\" height=\"2\"" + layerAttrs + ">\n  <data " + dataAttrs + ">" + data +
           "</data>\n </layer>\n";
}
const std::string kCsv = layer("encoding=\"csv\"", "1,2,3,4");

std::string base64(const std::string& bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += k[(v >> s) & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        out += std::string{k[v >> 18], k[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += std::string{k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
    }
    return out;
}

std::string cells(std::initializer_list<uint32_t> gids) {
    std::string raw;
    for (uint32_t g : gids) {
        for (int b = 0; b < 4; ++b) raw += static_cast<char>(g >> (8 * b));
    }
    return raw;
}

std::string zlibbed(const std::string& raw, int level = 9) {
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), level);
    out.resize(size);
    return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

std::vector<BadMap> badMaps() {
    const std::string four = cells({1, 2, 3, 4});
    const std::string bomb = zlibbed(std::string(64 << 20, '\0'));  // 64 MiB for 16 bytes of cells
    std::string nested(2000, '[');
    nested += std::string(2000, ']');
    const std::string tmjHead = R"({"type":"map","orientation":"orthogonal","width":2,"height":2,"tilewidth":16,"tileheight":16,)"
                                R"("tilesets":[{"firstgid":1,"name":"a","tilewidth":16,"tileheight":16,"image":"a.png"}],)";
    return {
        {"missing tileset image", tmx("", " <tileset firstgid=\"1\" name=\"a\" tilewidth=\"16\" tileheight=\"16\">\n"
                                          "  <image source=\"nothere.png\"/>\n </tileset>\n", kCsv),
         "tileset a: tileset image "},
        {"missing tileset file", tmx("", " <tileset firstgid=\"1\" source=\"gone.tsx\"/>\n", kCsv), "gone.tsx: No such file or directory"},
        {"unknown encoding", tmx("", kTileset, layer("encoding=\"base32\"", "AAAA")), "unknown encoding \"base32\""},
        {"unknown compression", tmx("", kTileset, layer("encoding=\"base64\" compression=\"zstd\"", base64(four))),
         "unknown compression \"zstd\""},
        {"truncated CSV", tmx("", kTileset, layer("encoding=\"csv\"", "1,2,3")), "truncated (3 of 4 cells)"},
        {"CSV longer than the layer", tmx("", kTileset, layer("encoding=\"csv\"", "1,2,3,4,5")), "longer than its cells"},
        {"truncated base64", tmx("", kTileset, layer("encoding=\"base64\"", base64(four.substr(0, 12)))),
         "truncated (3 of 4 cells)"},
        {"a cell cut short", tmx("", kTileset, layer("encoding=\"base64\"", base64(four.substr(0, 14)))), "a cell cut short"},
        {"not base64", tmx("", kTileset, layer("encoding=\"base64\"", "AA*A")), "not base64"},
        {"truncated zlib", tmx("", kTileset, layer("encoding=\"base64\" compression=\"zlib\"",
                                                   base64(zlibbed(four).substr(0, 6)))),
         "zlib data is truncated"},
        {"corrupt gzip", tmx("", kTileset, layer("encoding=\"base64\" compression=\"gzip\"", base64(zlibbed(four)))),
         "gzip data is corrupt"},
        {"a decompression bomb", tmx("", kTileset, layer("encoding=\"base64\" compression=\"zlib\"", base64(bomb))),
         "the layer's data is longer than its cells"},
        {"a decompression bomb within the base64 bound",
         replaced(replaced(tmx("", kTileset, layer("encoding=\"base64\" compression=\"zlib\"", base64(bomb))), "width=\"2\" height=\"2\"",
                           "width=\"512\" height=\"512\""), "width=\"2\" height=\"2\"", "width=\"512\" height=\"512\""),
         "the layer's zlib data is longer than its cells"},
        {"a gid beyond every tileset", tmx("", kTileset, layer("encoding=\"csv\"", "1,2,99,4")),
         "layer 'ground' cell (0, 1) has gid 99, beyond every tileset (the last tileset ends at 8)"},
        {"a tile object's gid beyond every tileset",
         tmx("", kTileset, kCsv + " <objectgroup id=\"2\" name=\"o\">\n  <object id=\"7\" gid=\"9\" x=\"0\" y=\"0\"/>\n </objectgroup>\n"),
         "object 7 of layer 'o' has gid 9, beyond every tileset"},
        {"an infinite map", tmx("infinite=\"1\"", kTileset, kCsv), "an infinite map"},
        {"an isometric map", replaced(tmx("", kTileset, kCsv), "orthogonal", "isometric"),
         "orientation \"isometric\": only orthogonal maps"},
        {"a hexagonal map", replaced(tmx("", kTileset, kCsv), "orthogonal", "hexagonal"),
         "orientation \"hexagonal\": only orthogonal maps"},
        {"a map too wide", replaced(tmx("", kTileset, kCsv), "width=\"2\"", "width=\"100000\""),
         "map width is 100000, outside 0 to 65536"},
        {"more cells than a map may hold",
         tmx("", kTileset, " <layer id=\"1\" name=\"huge\" width=\"8192\" height=\"4096\">\n  <data encoding=\"csv\">1</data>\n </layer>\n"),
         "more than 16777216 cells in all"},
        {"a tile count beyond the image", tmx("", replaced(kTileset, "\"8\"", "\"99\""), kCsv),
         "the tileset says 99 tiles, its image holds 8"},
        {"an image layer", tmx("", kTileset, kCsv + " <imagelayer id=\"2\" name=\"sky\"/>\n"), "layer 'sky' is an image layer"},
        {"a layer's opacity", tmx("", kTileset, layer("encoding=\"csv\"", "1,2,3,4", " opacity=\"0.5\"")),
         "opacity 0.5: only layers of opacity 1"},
        {"not XML", "<map><layer></map>", "not well-formed XML"},
        {"JSON nested too deep", tmjHead + R"("properties":)" + nested + "}", "nested deeper than"},
        {"JSON data too short", tmjHead + R"("layers":[{"type":"tilelayer","name":"g","width":2,"height":2,"data":[1,2]}]})",
         "truncated (2 of 4 cells)"},
        {"JSON chunks", tmjHead + R"("layers":[{"type":"tilelayer","name":"g","chunks":[]}]})", "data in chunks"},
    };
}

}  // namespace

// Compressed layer data that did not shrink (deflate's stored blocks, zlib level 0: a little
// more than the cells' own bytes) is a good layer: the bound on the base64 text before
// inflating leaves room for it.
TEST(Map, ACompressedLayerThatDidNotShrinkLoads) {
    Workspace w;
    std::filesystem::copy_file(kMaps + "a.png", w.path("a.png"));
    std::string raw;
    for (uint32_t i = 0; i < 64 * 64; ++i) {
        const uint32_t gid = 1 + (i * 7 + i / 64) % 8;
        for (int b = 0; b < 4; ++b) raw += static_cast<char>(gid >> (8 * b));
    }
    const std::string stored = zlibbed(raw, 0);
    ASSERT_GT(stored.size(), raw.size());
    const std::string file = w.write(
        "stored.tmx", replaced(replaced(tmx("", kTileset, layer("encoding=\"base64\" compression=\"zlib\"", base64(stored))),
                                        "width=\"2\" height=\"2\"", "width=\"64\" height=\"64\""),
                               "width=\"2\" height=\"2\"", "width=\"64\" height=\"64\""));
    const std::string scene = w.write("scene.lua", "local map = Map.load(host.args[1])\n"
                                                   "print(map:tileAt('ground', 0, 0), map:tileAt('ground', 63 * 16, 63 * 16))\n");
    const Outcome o = w.run({scene, "--frames", "1", "--quiet", "--", file});
    ASSERT_EQ(o.status, 0) << o.err;
    const uint32_t last = 64 * 64 - 1;
    EXPECT_NE(o.out.find("1\t" + std::to_string(1 + (last * 7 + last / 64) % 8)), std::string::npos) << o.out;
}

// A bad map ends the scene at Map.load with the scene's line and what is wrong, before
// anything of it is drawn; the surface made before it shows no frame.
TEST(Map, ABadMapEndsTheSceneSayingWhatIsWrong) {
    for (const BadMap& b : badMaps()) {
        SCOPED_TRACE(b.what);
        Workspace w;
        std::filesystem::copy_file(kMaps + "a.png", w.path("a.png"));
        const bool json = b.file[0] == '{';
        const std::string file = w.write(json ? "bad.tmj" : "bad.tmx", b.file);
        const std::string scene = w.write("scene.lua", "local surface = Window{}:SpriteSurface{}\nlocal map = Map.load(host.args[1])\n"
                                                       "map:draw(surface)\nsurface:Run()\n");
        const Outcome o = w.run({scene, "--frames", "1", "--out", w.path("out.png"), "--", file});
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find("scene.lua:2: Map.load: " + file), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(b.message), std::string::npos) << o.err;
        EXPECT_FALSE(std::filesystem::exists(w.path("out.png")));
    }
}

// A tile object's x, y is the point of its tile that its tileset's object alignment names
// (bottom-left unless it names another); its sprite's top-left follows from it.
TEST(Map, ATileObjectSpriteStandsWhereItsAlignmentPutsIt) {
    Workspace w;
    std::filesystem::copy_file(kMaps + "a.png", w.path("a.png"));
    std::string tilesets;
    const char* alignments[] = {"", "topleft", "center", "bottomright"};
    for (int i = 0; i < 4; ++i) {
        tilesets += " <tileset firstgid=\"" + std::to_string(1 + 8 * i) + "\" name=\"a" + std::to_string(i) +
                    "\" tilewidth=\"16\" tileheight=\"16\"" +
                    (alignments[i][0] ? std::string(" objectalignment=\"") + alignments[i] + "\"" : std::string()) +
                    "><image source=\"a.png\"/></tileset>\n";
    }
    w.write("aligned.tmx", "<map orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"16\" tileheight=\"16\">\n" +
                               tilesets + " <objectgroup name=\"o\">\n"
                               "  <object id=\"1\" gid=\"1\" x=\"20\" y=\"30\"/>\n  <object id=\"2\" gid=\"9\" x=\"20\" y=\"30\"/>\n"
                               "  <object id=\"3\" gid=\"17\" x=\"20\" y=\"30\"/>\n  <object id=\"4\" gid=\"25\" x=\"20\" y=\"30\"/>\n"
                               " </objectgroup>\n</map>\n");
    const std::string scene = w.write("scene.lua", R"(
local map = Map.load("aligned.tmx")
local surface = Window{}:SpriteSurface{}
for _, o in ipairs(map:objects("o")) do
  local s = map:newSprite(surface, o)
  io.write(s.X, ",", s.Y, " ")
end
)");
    const Outcome o = w.run({scene, "--frames", "1", "--quiet"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "20,14 20,30 12,22 4,14 ");
}
