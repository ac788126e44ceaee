// PALETTEINDEX(n) names entry n of the DC's default 20-entry palette; beyond it, black.
#include <gtest/gtest.h>

#include "platform/gdi_fixture.h"

using namespace platform_test;

// Blits a mono pixel of 1 onto 24 bits with each PALETTEINDEX as the destination's background
// colour. Expected values read 0xRRGGBB: index 1 gives 0x800000, a dark red, and index 20, past
// the table, black.
TEST(DefaultPalette, PaletteIndexColoursAMonoSourceInTheDestination) {
    const uint32_t expected[21] = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0,
        0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF, 0x000000,
    };
    for (int n = 0; n < 21; ++n) {
        PixelBlit b{Depth::Mono, Depth::Rgb24, 1, 0x123456};
        b.destinationBk = PALETTEINDEX(n);
        EXPECT_EQ(b.run(), expected[n]) << "PALETTEINDEX(" << n << ")";
    }
}
