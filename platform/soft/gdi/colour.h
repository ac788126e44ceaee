// Colours: COLORREF forms, the 8-bit colour tables, and resolving a DC colour into the raw
// value of a pixel format.
#pragma once

#include <array>
#include <cstdint>

#include "platform/soft/gdi/pixel_format.h"

namespace soft {

// A bitmap's 8-bit colour table as Rgb (0x00RRGGBB), always 256 entries: those past the
// count a bitmap was made with are black, and take part in every nearest match as any
// other entry does.
struct ColourTable {
    std::array<uint32_t, 256> rgb{};
    bool isCube = false;  // exactly cubeTable(): nearest colours have a closed form
    bool operator==(const ColourTable& o) const { return rgb == o.rgb; }
};

// Sets isCube from the entries.
void classifyTable(ColourTable& table);

constexpr uint32_t rgbOf(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }
constexpr uint32_t red(uint32_t rgb) { return (rgb >> 16) & 0xFF; }
constexpr uint32_t green(uint32_t rgb) { return (rgb >> 8) & 0xFF; }
constexpr uint32_t blue(uint32_t rgb) { return rgb & 0xFF; }

// COLORREF 0x00BBGGRR <-> Rgb 0x00RRGGBB (the low 24 bits swap red and blue).
constexpr uint32_t rgbFromColorref(uint32_t c) { return rgbOf(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
constexpr uint32_t colorrefFromRgb(uint32_t rgb) { return blue(rgb) << 16 | green(rgb) << 8 | red(rgb); }

// 555 word <-> Rgb: truncation down, bit replication up (q -> q<<3 | q>>2); bit 15 ignored.
constexpr uint32_t rgb555FromRgb(uint32_t rgb) {
    return (red(rgb) >> 3) << 10 | (green(rgb) >> 3) << 5 | blue(rgb) >> 3;
}
constexpr uint32_t expand5(uint32_t q) { return q << 3 | q >> 2; }
constexpr uint32_t rgbFrom555(uint32_t w) {
    return rgbOf(expand5((w >> 10) & 31), expand5((w >> 5) & 31), expand5(w & 31));
}

// The 6x6x6 cube every 8-bit bitmap of the module uses (index 36r + 6g + b; 216..255 black).
const ColourTable& cubeTable();

// The DC's default palette (20 entries), what PALETTEINDEX(n) refers to.
uint32_t defaultPaletteRgb(uint32_t n);

// The table entry nearest to rgb (squared distance; ties -> lower index).
uint8_t nearestIndex(const ColourTable& table, uint32_t rgb);

// What a DC colour (COLORREF, PALETTEINDEX or DIBINDEX) stands for.
struct ResolvedColour {
    bool isDibIndex;
    uint32_t value;  // the raw index for DIBINDEX, else Rgb
};
ResolvedColour resolveColorref(uint32_t colour);

// A DC colour as a raw pixel of format f (table: the bitmap's colour table for Index8).
// DIBINDEX(n) is raw index n for Index8 and black for every other format.
uint32_t rawFromColorref(uint32_t colour, PixelFormat f, const ColourTable* table);

// 8-bit destinations quantise other formats through 5 bits per channel: the entry nearest to
// ((c >> 3) * 8 + 4) per channel. Indexed by the 15-bit key r5 << 10 | g5 << 5 | b5.
using QuantiseMap = std::array<uint8_t, 32768>;
void buildQuantiseMap(const ColourTable& table, QuantiseMap& out);
const QuantiseMap& cubeQuantiseMap();

}  // namespace soft
