// Drawing a map's tile layers onto an area of the world, as Tiled's orthogonal renderer does.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "runner/map/map.h"

namespace runner::map {

namespace {

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// x * a / 255, rounded as Qt rounds it (its premultiplying and its source-over use this).
uint32_t mulDiv255(uint32_t x, uint32_t a) {
    const uint32_t t = x * a;
    return (t + (t >> 8) + 0x80) >> 8;
}

// A pixel of alpha a laid over an opaque one, channel by channel.
uint32_t over(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    if (a == 0xFF) return src & 0x00FFFFFFu;
    if (a == 0) return dst;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = mulDiv255((src >> shift) & 0xFF, a), d = mulDiv255((dst >> shift) & 0xFF, 255 - a);
        out |= std::min<uint32_t>(s + d, 255) << shift;
    }
    return out;
}

// The tileset pixel that the drawn pixel (u, v) of a cell's tile shows: the box drawn is
// w x h, or h x w when the tile is flipped diagonally (done first, then horizontally,
// then vertically).
struct Flips {
    bool h, v, d;
    void source(int u, int v0, int boxW, int boxH, int& sx, int& sy) const {
        int uu = u, vv = v0;
        if (v) vv = boxH - 1 - vv;
        if (h) uu = boxW - 1 - uu;
        if (d) std::swap(uu, vv);
        sx = uu;
        sy = vv;
    }
};

Flips flipsOf(uint32_t cell) {
    return {(cell & kFlipHorizontal) != 0, (cell & kFlipVertical) != 0, (cell & kFlipDiagonal) != 0};
}

}  // namespace

void paintArea(const Map& m, int64_t x, int64_t y, int w, int h, uint32_t* pixels) {
    if (w <= 0 || h <= 0 || m.tilesets.empty()) return;
    // How far a tile may reach beyond its cell: the largest tile and offset of any tileset.
    int reach = 0;
    for (const Tileset& t : m.tilesets) {
        reach = std::max({reach, t.tileWidth + std::abs(t.offsetX), t.tileHeight + std::abs(t.offsetY)});
    }
    const int64_t tw = m.tileWidth, th = m.tileHeight;
    for (const Layer& l : m.layers) {
        if (l.kind != Layer::Kind::Tiles || !l.visible) continue;
        const int64_t cx0 = std::max<int64_t>(0, floorDiv(x - reach, tw));
        const int64_t cx1 = std::min<int64_t>(l.width - 1, floorDiv(x + w + reach, tw));
        const int64_t cy0 = std::max<int64_t>(0, floorDiv(y - reach, th));
        const int64_t cy1 = std::min<int64_t>(l.height - 1, floorDiv(y + h + reach, th));
        if (cx0 > cx1 || cy0 > cy1) continue;
        const bool up = m.renderOrder == RenderOrder::RightUp || m.renderOrder == RenderOrder::LeftUp;
        const bool left = m.renderOrder == RenderOrder::LeftDown || m.renderOrder == RenderOrder::LeftUp;
        for (int64_t ry = 0; ry <= cy1 - cy0; ++ry) {
            const int64_t cy = up ? cy1 - ry : cy0 + ry;
            for (int64_t rx = 0; rx <= cx1 - cx0; ++rx) {
                const int64_t cx = left ? cx1 - rx : cx0 + rx;
                const uint32_t cell = l.cells[static_cast<size_t>(cy * l.width + cx)];
                int id = 0;
                const Tileset* t = m.tilesetOf(cell, id);
                if (t == nullptr) continue;
                const Flips f = flipsOf(cell);
                const int shown = t->shown(id);
                const int boxW = f.d ? t->tileHeight : t->tileWidth, boxH = f.d ? t->tileWidth : t->tileHeight;
                // The tile's box stands on its cell's bottom-left corner, turned diagonally too
                // (then h wide and w high).
                const int64_t left0 = cx * tw + t->offsetX;
                const int64_t top0 = (cy + 1) * th - boxH + t->offsetY;
                const int64_t u0 = std::max<int64_t>(0, x - left0), u1 = std::min<int64_t>(boxW, x + w - left0);
                const int64_t v0 = std::max<int64_t>(0, y - top0), v1 = std::min<int64_t>(boxH, y + h - top0);
                for (int64_t v = v0; v < v1; ++v) {
                    uint32_t* row = pixels + static_cast<size_t>(top0 + v - y) * w;
                    for (int64_t u = u0; u < u1; ++u) {
                        int sx = 0, sy = 0;
                        f.source(static_cast<int>(u), static_cast<int>(v), boxW, boxH, sx, sy);
                        uint32_t& dst = row[left0 + u - x];
                        dst = over(t->pixel(shown, sx, sy), dst);
                    }
                }
            }
        }
    }
}

bool tilePixels(const Map& m, uint32_t cell, std::vector<uint32_t>& out, int& width, int& height) {
    int id = 0;
    const Tileset* t = m.tilesetOf(cell, id);
    if (t == nullptr) return false;
    const Flips f = flipsOf(cell);
    const int shown = t->shown(id);
    width = f.d ? t->tileHeight : t->tileWidth;
    height = f.d ? t->tileWidth : t->tileHeight;
    out.resize(static_cast<size_t>(width) * height);
    for (int v = 0; v < height; ++v) {
        for (int u = 0; u < width; ++u) {
            int sx = 0, sy = 0;
            f.source(u, v, width, height, sx, sy);
            out[static_cast<size_t>(v) * width + u] = t->pixel(shown, sx, sy);
        }
    }
    return true;
}

}  // namespace runner::map
