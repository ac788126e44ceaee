// createDib: the DIB sections every offscreen bitmap stores its pixels in.
#include "tests/module/bitmap_test_support.h"

namespace bitmap_test {
namespace {

struct Storage {
    int bitsPerPixel;
    int width, height;
    void* bits;
};

Storage storageOf(HBITMAP bitmap) {
    BITMAP info{};
    // GetObjectA returns the number of bytes it filled in, so a full BITMAP proves that the handle
    // is a valid bitmap.
    EXPECT_EQ(GetObjectA(bitmap, sizeof info, &info), int(sizeof info));
    return {info.bmBitsPixel, info.bmWidth, info.bmHeight, info.bmBits};
}

struct ColourTable {
    UINT entries = 0;
    RGBQUAD colours[256];
};

// The table can be read only through a context that has the DIB section selected. The previous
// object is put back before the context is deleted, so the caller can delete the bitmap
// afterwards.
ColourTable colourTableOf(HBITMAP bitmap) {
    ColourTable table;
    // The filler keeps entries that the call did not write from passing as black with a zero
    // reserved byte.
    std::memset(table.colours, 0xAB, sizeof table.colours);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    table.entries = GetDIBColorTable(dc, 0, 256, table.colours);
    SelectObject(dc, previous);
    DeleteDC(dc);
    return table;
}

// RGBQUAD stores blue first; this reorders it to the 0x00RRGGBB form that cubeColour uses.
uint32_t rgbOfEntry(const RGBQUAD& q) { return uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue; }

TEST(CreateDib, EightBitsCarryTheColourCube) {
    HBITMAP dib = createDib(5, 3, 8);
    ASSERT_NE(dib, nullptr);
    const ColourTable table = colourTableOf(dib);
    ASSERT_EQ(table.entries, 256u);

    // These values are written out so that the check does not rest on cubeColour alone. Entry 43
    // is 36 + 6 + 1, one step of 51 (0x33) in each channel; 180 is 36 * 5, full red. From 216 on,
    // the cube is used up and entries are black.
    const struct {
        int index;
        uint32_t rgb;
    } cases[] = {
        {0, 0x000000},   {1, 0x000033},   {5, 0x0000FF},   {6, 0x003300},   {36, 0x330000},
        {43, 0x333333},  {129, 0x999999}, {180, 0xFF0000}, {214, 0xFFFFCC}, {215, 0xFFFFFF},
        {216, 0x000000}, {240, 0x000000}, {255, 0x000000},
    };
    for (const auto& c : cases) EXPECT_EQ(rgbOfEntry(table.colours[c.index]), c.rgb) << "entry " << c.index;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(rgbOfEntry(table.colours[i]), i < 216 ? cubeColour(i) : kBlack) << "entry " << i;
        EXPECT_EQ(table.colours[i].rgbReserved, 0) << "entry " << i;
    }
    DeleteObject(dib);
}

TEST(CreateDib, OnlyEightBitsHaveATable) {
    for (int depth : {16, 24, 32}) {
        HBITMAP dib = createDib(5, 3, depth);
        ASSERT_NE(dib, nullptr) << depth;
        EXPECT_EQ(colourTableOf(dib).entries, 0u) << depth;
        DeleteObject(dib);
    }
}

// Depth 0 (the surface follows the display) is stored as the display's 32 bits.
TEST(CreateDib, StorageFollowsTheDepth) {
    const struct {
        int depth;
        int bitsPerPixel;
    } cases[] = {{8, 8}, {16, 16}, {24, 24}, {32, 32}, {0, 32}};
    for (const auto& c : cases) {
        HBITMAP dib = createDib(7, 4, c.depth);
        ASSERT_NE(dib, nullptr) << "depth " << c.depth;
        const Storage s = storageOf(dib);
        EXPECT_EQ(s.bitsPerPixel, c.bitsPerPixel) << "depth " << c.depth;
        EXPECT_EQ(s.width, 7);
        EXPECT_EQ(s.height, 4);
        // (6, 3) is the last pixel of a 7 x 4 bitmap, so this read also fails with kInvalid if the
        // bitmap is too small.
        EXPECT_EQ(pixelOf(dib, 6, 3), kBlack) << "starts black, depth " << c.depth;
        DeleteObject(dib);
    }
}

// Row 0 in memory is the top row.
TEST(CreateDib, RowsRunTopDown) {
    HBITMAP dib = createDib(4, 3, 8);
    ASSERT_NE(dib, nullptr);
    const Storage s = storageOf(dib);
    ASSERT_NE(s.bits, nullptr);
    static_cast<uint8_t*>(s.bits)[0] = 180;  // red
    // GDI may batch its drawing, so direct writes to the bits and GDI calls on the same bitmap
    // need a flush between them.
    GdiFlush();
    EXPECT_EQ(pixelOf(dib, 0, 0), kRed);
    // In a bottom-up DIB the first byte would be this pixel, and it would be red.
    EXPECT_EQ(pixelOf(dib, 0, 2), kBlack);
    DeleteObject(dib);
}

TEST(CreateDib, NoBitmapWithoutPositiveSizeOrForAnUnknownDepth) {
    const struct {
        int width, height, depth;
    } cases[] = {{0, 4, 8}, {4, 0, 8}, {0, 0, 24}, {4, -4, 8}, {-4, 4, 32}, {4, 4, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(createDib(c.width, c.height, c.depth), nullptr) << c.width << "x" << c.height << "x" << c.depth;
}

}  // namespace
}  // namespace bitmap_test
