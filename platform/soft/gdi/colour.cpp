// Colours: the colour cube, the default palette, nearest entries, COLORREFs resolved to raw values.
#include "platform/soft/gdi/colour.h"

namespace soft {

namespace {

constexpr uint32_t kCubeLevels[6] = {0, 51, 102, 153, 204, 255};

ColourTable makeCube() {
    ColourTable t;
    for (int i = 0; i < 216; ++i) t.rgb[i] = rgbOf(kCubeLevels[i / 36], kCubeLevels[i / 6 % 6], kCubeLevels[i % 6]);
    t.isCube = true;
    return t;
}

// Level (0..5) nearest to c; the midpoints 25.5, 76.5, ... are never integers, so no ties.
constexpr uint32_t nearestCubeLevel(uint32_t c) { return (c * 2 + 50) / 102; }

// Windows' default 20-entry palette.
constexpr uint32_t kDefaultPalette[20] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
    0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

}  // namespace

const ColourTable& cubeTable() {
    static const ColourTable kCube = makeCube();
    return kCube;
}

void classifyTable(ColourTable& table) {
    const ColourTable& cube = cubeTable();
    table.isCube = table.rgb == cube.rgb;
}

uint32_t defaultPaletteRgb(uint32_t n) { return n < 20 ? kDefaultPalette[n] : 0; }

uint8_t nearestIndex(const ColourTable& table, uint32_t rgb) {
    if (table.isCube)
        return uint8_t(36 * nearestCubeLevel(red(rgb)) + 6 * nearestCubeLevel(green(rgb)) +
                       nearestCubeLevel(blue(rgb)));
    int best = 0;
    uint32_t bestDistance = UINT32_MAX;
    for (int i = 0; i < 256; ++i) {
        int dr = int(red(rgb)) - int(red(table.rgb[i]));
        int dg = int(green(rgb)) - int(green(table.rgb[i]));
        int db = int(blue(rgb)) - int(blue(table.rgb[i]));
        uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return uint8_t(best);
}

// DIBINDEX is 0x10FFnnnn (n >= 256 means index 0); any other value with bit 24 set is a
// PALETTEINDEX of its low word (so 0xFF0000FF is palette entry 255, black); the rest is
// RGB in the low 24 bits.
ResolvedColour resolveColorref(uint32_t colour) {
    if ((colour >> 16) == 0x10FF) return {true, (colour & 0xFFFF) < 256 ? colour & 0xFF : 0};
    if (colour & 0x01000000) return {false, defaultPaletteRgb(colour & 0xFFFF)};
    return {false, rgbFromColorref(colour)};
}

uint32_t rawFromColorref(uint32_t colour, PixelFormat f, const ColourTable* table) {
    ResolvedColour c = resolveColorref(colour);
    if (c.isDibIndex) return f == PixelFormat::Index8 ? c.value : 0;
    switch (f) {
        case PixelFormat::Mono: return c.value == 0xFFFFFF ? 1 : 0;
        case PixelFormat::Index8: return table ? nearestIndex(*table, c.value) : 0;
        case PixelFormat::Rgb555: return rgb555FromRgb(c.value);
        case PixelFormat::Rgb24:
        case PixelFormat::Argb32: return c.value;
    }
    return 0;
}

void buildQuantiseMap(const ColourTable& table, QuantiseMap& out) {
    for (uint32_t key = 0; key < 32768; ++key) {
        uint32_t centre = rgbOf(((key >> 10) & 31) * 8 + 4, ((key >> 5) & 31) * 8 + 4, (key & 31) * 8 + 4);
        out[key] = nearestIndex(table, centre);
    }
}

const QuantiseMap& cubeQuantiseMap() {
    static const QuantiseMap kCubeMap = [] {
        QuantiseMap m;
        buildQuantiseMap(cubeTable(), m);
        return m;
    }();
    return kCubeMap;
}

}  // namespace soft
