// GetPixel: the colour each format's raw value shows, and the invalid reads.
#include <gtest/gtest.h>

#include "platform/gdi_fixture.h"

using namespace platform_test;

TEST(GetPixel, ColourOfEachRawValue) {
    // COLORREF is 0x00BBGGRR, so red and blue swap against the raw value. Cube index 43 is 36 + 6
    // + 1, one step of 51 (0x33) in each channel. A 5-bit channel c widens to c << 3 | c >> 2: in
    // 0x4210 each is 16, giving 128 + 4 = 0x84. The top bit of a 555 word and the alpha byte do
    // not show.
    struct Case {
        Depth depth;
        uint32_t raw;
        COLORREF colour;
    } cases[] = {
        {Depth::Cube8, 1, 0x330000},      {Depth::Cube8, 43, 0x333333},     {Depth::Cube8, 180, 0x0000FF},
        {Depth::Cube8, 215, 0xFFFFFF},    {Depth::Cube8, 216, 0x000000},    {Depth::Cube8, 255, 0x000000},
        {Depth::Rgb555, 0x7FFF, 0xFFFFFF}, {Depth::Rgb555, 0x7C00, 0x0000FF}, {Depth::Rgb555, 0x03E0, 0x00FF00},
        {Depth::Rgb555, 0x001F, 0xFF0000}, {Depth::Rgb555, 0x4210, 0x848484}, {Depth::Rgb555, 0x0001, 0x080000},
        {Depth::Rgb555, 0x0C63, 0x181818}, {Depth::Rgb555, 0x8000, 0x000000}, {Depth::Rgb555, 0x0400, 0x000008},
        {Depth::Rgb24, 0xFF0000, 0x0000FF}, {Depth::Rgb24, 0x123456, 0x563412}, {Depth::Rgb24, 0xFEFEFE, 0xFEFEFE},
        {Depth::Argb32, 0xFF123456, 0x563412}, {Depth::Argb32, 0x80FEFEFE, 0xFEFEFE},
    };
    for (const Case& c : cases) {
        TestBitmap b(c.depth, 3, 2);
        // The last pixel of the 3x2 bitmap is used, so both the row stride and the pixel size
        // matter.
        b.setRaw(2, 1, c.raw);
        EXPECT_EQ(GetPixel(b.dc(), 2, 1), c.colour) << depthName(c.depth) << " raw " << std::hex << c.raw;
    }
}

// TestBitmap::raw relies on this: it decides between 0 and 1 by comparing GetPixel with white.
TEST(GetPixel, MonoIgnoresTheDCColours) {
    TestBitmap b = TestBitmap::mono(2, 1, {0, 1});
    SetTextColor(b.dc(), RGB(255, 0, 0));
    SetBkColor(b.dc(), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(b.dc(), 0, 0), 0x000000u);
    EXPECT_EQ(GetPixel(b.dc(), 1, 0), 0xFFFFFFu);
}

TEST(GetPixel, OutsideTheBitmapIsInvalidInEveryFormat) {
    for (Depth d : kAllDepths) {
        TestBitmap b(d, 5, 3);
        for (auto [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{5, 0}, std::pair{0, 3}, std::pair{5, 3}})
            EXPECT_EQ(GetPixel(b.dc(), x, y), CLR_INVALID) << depthName(d) << " " << x << "," << y;
        // The last valid pixel must still read, which pins the limit between 4 and 5 across and 2
        // and 3 down.
        EXPECT_EQ(GetPixel(b.dc(), 4, 2), 0u);
    }
}
