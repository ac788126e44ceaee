// Fuzzer: the runner's Tiled map reader and painter on corrupt and hostile map files.
//
// Each input is a map file (its first byte '{': the JSON form, else the XML form) in a
// folder that also holds a small tileset image and a tileset file of each form, so that
// inputs may name them. Every input either loads into a map whose layers hold the cells
// their sizes say and whose gids all lie within a tileset, which then paints and gives
// tile pictures without a fault, or is refused with a reason; nothing crashes or leaks.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/draw/image_io.h"
#include "runner/map/map.h"

namespace {

const std::string& folder() {
    static const std::string dir = [] {
        const std::string d = "/tmp/ss_map_fuzz_" + std::to_string(getpid());
        std::filesystem::create_directories(d);
        std::vector<uint32_t> pixels(32 * 16);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
        std::string error;
        runner::savePng(d + "/t.png", pixels.data(), 32, 16, error);
        std::ofstream(d + "/t.tsx") << "<tileset name=\"t\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"8\" columns=\"4\">"
                                       "<image source=\"t.png\" trans=\"000000\"/></tileset>";
        std::ofstream(d + "/t.tsj") << R"({"name":"t","tilewidth":16,"tileheight":8,"image":"t.png","margin":0,"spacing":0})";
        return d;
    }();
    return dir;
}

void fail(const char* what) {
    std::fprintf(stderr, "map_fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool json = size > 0 && data[0] == '{';
    const std::string path = folder() + (json ? "/m.tmj" : "/m.tmx");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    runner::map::Map m;
    try {
        m = runner::map::loadMap(path);
    } catch (const runner::map::MapError& e) {
        if (std::string(e.what()).empty()) fail("refused without a reason");
        return 0;
    }
    for (const runner::map::Layer& l : m.layers) {
        if (l.kind == runner::map::Layer::Kind::Tiles && l.cells.size() != size_t(l.width) * size_t(l.height)) {
            fail("a layer's cells do not match its size");
        }
        for (uint32_t c : l.cells) {
            int id = 0;
            if (runner::map::gidOf(c) != 0 && m.tilesetOf(c, id) == nullptr) fail("a gid beyond every tileset was kept");
        }
    }
    std::vector<uint32_t> area(64 * 64, 0x123456);
    for (int64_t row = -1; row <= 2; ++row) {
        for (int64_t col = -1; col <= 2; ++col) runner::map::paintArea(m, col * 64, row * 64, 64, 64, area.data());
    }
    std::vector<uint32_t> tile;
    int w = 0, h = 0;
    for (uint32_t gid = 1; gid < 12; ++gid) {
        for (uint32_t flips : {0u, runner::map::kFlipDiagonal | runner::map::kFlipHorizontal}) {
            if (runner::map::tilePixels(m, gid | flips, tile, w, h) && tile.size() != size_t(w) * size_t(h)) {
                fail("a tile picture's pixels do not match its size");
            }
        }
    }
    return 0;
}
