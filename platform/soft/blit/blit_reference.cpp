// The plain twin of the fast blit: every pixel read, converted, combined and written on
// its own, with the conversion rules spelt out rather than precomputed. Slow on purpose;
// tests compare the fast blit against it.
#include <algorithm>
#include <vector>

#include "platform/soft/blit/blit.h"
#include "platform/soft/gdi/pixel_access.h"

namespace soft {

namespace {

// Nearest entry by searching all 256 entries (ties -> lower index).
uint32_t searchNearest(const ColourTable& table, uint32_t rgb) {
    uint32_t best = 0, bestDistance = UINT32_MAX;
    for (int i = 0; i < 256; ++i) {
        int dr = int(red(rgb)) - int(red(table.rgb[i]));
        int dg = int(green(rgb)) - int(green(table.rgb[i]));
        int db = int(blue(rgb)) - int(blue(table.rgb[i]));
        uint32_t distance = uint32_t(dr * dr + dg * dg + db * db);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = uint32_t(i);
        }
    }
    return best;
}

// A DC colour as raw pixel of a bitmap, from first principles.
uint32_t colourAsRaw(uint32_t colour, const Bitmap& bmp) {
    ResolvedColour c = resolveColorref(colour);
    if (c.isDibIndex) return bmp.format == PixelFormat::Index8 ? c.value : 0;
    switch (bmp.format) {
        case PixelFormat::Index8: return searchNearest(bmp.table(), c.value);
        case PixelFormat::Rgb555: return (red(c.value) / 8) << 10 | (green(c.value) / 8) << 5 | blue(c.value) / 8;
        case PixelFormat::Mono: return c.value == 0xFFFFFF;
        default: return c.value;
    }
}

uint32_t convertPixel(const Bitmap& src, const DeviceContext& srcDC, uint32_t raw, const Bitmap& dst,
                      const DeviceContext& dstDC) {
    const PixelFormat s = src.format, d = dst.format;
    if (s == PixelFormat::Mono && d == PixelFormat::Mono) return raw;
    if (s == PixelFormat::Mono) return colourAsRaw(raw ? dstDC.bkColour : dstDC.textColour, dst);
    if (d == PixelFormat::Mono) return raw == colourAsRaw(srcDC.bkColour, src) ? 1 : 0;
    if (s == d && s != PixelFormat::Index8) return s == PixelFormat::Rgb24 ? raw & 0xFFFFFF : raw;
    if (s == PixelFormat::Index8 && d == PixelFormat::Index8 && src.table() == dst.table()) return raw;

    uint32_t rgb = rgbOfRaw(src, raw);
    switch (d) {
        case PixelFormat::Index8: {
            if (s == PixelFormat::Index8) return searchNearest(dst.table(), rgb);
            // Other formats go through 5 bits per channel, at the middle of each step.
            auto centre = [](uint32_t c) { return (c / 8) * 8 + 4; };
            return searchNearest(dst.table(), rgbOf(centre(red(rgb)), centre(green(rgb)), centre(blue(rgb))));
        }
        case PixelFormat::Rgb555: return (red(rgb) / 8) << 10 | (green(rgb) / 8) << 5 | blue(rgb) / 8;
        default: return rgb;  // 24 and 32: alpha 00
    }
}

uint32_t applyOp(RasterOp op, uint32_t dst, uint32_t src, PixelFormat f) {
    switch (op) {
        case RasterOp::Copy: return src;
        case RasterOp::And: return dst & src;
        case RasterOp::Paint: return dst | src;
        case RasterOp::NotCopy: return ~src & formatInfo(f).fullMask;
    }
    return src;
}

}  // namespace

void referenceBlit(Bitmap& dst, const DeviceContext& dstDC, Bitmap& src, const DeviceContext& srcDC,
                   const BlitRequest& r) {
    int64_t x = r.x, y = r.y, w = r.width, h = r.height, sx = r.sx, sy = r.sy;
    if (w < 0) {
        x += w + 1;
        sx += w + 1;
        w = -w;
    }
    if (h < 0) {
        y += h + 1;
        sy += h + 1;
        h = -h;
    }
    // Only destination pixels inside the destination can change.
    const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + w, dst.width);
    const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + h, dst.height);
    if (x0 >= x1 || y0 >= y1) return;

    // Read every source pixel first, as if through a temporary, so that a blit within one
    // bitmap sees the source as it was.
    struct Source {
        bool inside;
        uint32_t raw;
    };
    std::vector<Source> sources;
    for (int64_t py = y0; py < y1; ++py)
        for (int64_t px = x0; px < x1; ++px) {
            int64_t qx = px - x + sx, qy = py - y + sy;
            bool inside = qx >= 0 && qy >= 0 && qx < src.width && qy < src.height;
            sources.push_back({inside, inside ? readRaw(src, int(qx), int(qy)) : 0});
        }

    size_t n = 0;
    for (int64_t py = y0; py < y1; ++py)
        for (int64_t px = x0; px < x1; ++px) {
            const Source& source = sources[n++];
            if (!source.inside) continue;
            uint32_t converted = convertPixel(src, srcDC, source.raw, dst, dstDC);
            uint32_t old = readRaw(dst, int(px), int(py));
            writeRaw(dst, int(px), int(py), applyOp(r.op, old, converted, dst.format));
        }
}

}  // namespace soft
