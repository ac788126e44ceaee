// CreateDIBSection: layout, orientation, refusals and the colour table.
#include <gtest/gtest.h>

#include "platform/gdi_fixture.h"

using namespace platform_test;

namespace {

HBITMAP makeDib(int width, int height, int bitCount, void** bits) {
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info;
    std::memset(&info, 0, sizeof info);
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = WORD(bitCount);
    info.header.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, bits, nullptr, 0);
}

}  // namespace

TEST(DibSection, RowStrideIsDwordAlignedAndBitsStartZero) {
    struct Case {
        Depth depth;
        int width;
        int stride;
    } cases[] = {
        {Depth::Cube8, 5, 8},   {Depth::Cube8, 17, 20}, {Depth::Rgb555, 3, 8},  {Depth::Rgb555, 5, 12},
        {Depth::Rgb24, 2, 8},   {Depth::Rgb24, 5, 16},  {Depth::Argb32, 5, 20}, {Depth::Argb32, 1, 4},
    };
    for (const Case& c : cases) {
        TestBitmap b(c.depth, c.width, 3);
        ASSERT_NE(b.bitmap(), nullptr) << depthName(c.depth);
        BITMAP bm{};
        ASSERT_EQ(GetObjectA(b.bitmap(), sizeof bm, &bm), int(sizeof(BITMAP)));
        EXPECT_EQ(bm.bmWidthBytes, c.stride) << depthName(c.depth) << " w" << c.width;
        EXPECT_EQ(bm.bmWidth, c.width);
        EXPECT_EQ(bm.bmHeight, 3);
        EXPECT_EQ(bm.bmPlanes, 1);
        EXPECT_EQ(bm.bmBitsPixel, b.bitsPerPixel());
        EXPECT_EQ(bm.bmBits, b.bits());
        for (int i = 0; i < c.stride * 3; ++i) ASSERT_EQ(b.bits()[i], 0) << depthName(c.depth) << " byte " << i;
    }
}

TEST(DibSection, TopDownFirstRowIsYZeroBottomUpItIsTheLastRow) {
    for (bool bottomUp : {false, true}) {
        TestBitmap b(Depth::Rgb24, 4, 3, bottomUp);
        b.bits()[0] = 0xFF;  // blue of the first pixel in memory
        EXPECT_EQ(GetPixel(b.dc(), 0, bottomUp ? 2 : 0), 0xFF0000u) << (bottomUp ? "bottom-up" : "top-down");
        EXPECT_EQ(GetPixel(b.dc(), 0, bottomUp ? 0 : 2), 0u);
        BITMAP bm{};
        GetObjectA(b.bitmap(), sizeof bm, &bm);
        EXPECT_EQ(bm.bmHeight, 3);  // positive for both orientations
    }
}

TEST(DibSection, RefusesEmptyNegativeAndAbsurdSizesWithBitsNull) {
    struct Case {
        int width, height, bitCount;
    } cases[] = {
        {4, 4, 0}, {0, 4, 32}, {4, 0, 32}, {0, 0, 8}, {-4, 4, 24}, {30000, -30000, 32}, {0x7FFFFFFF, 2, 32},
    };
    for (const Case& c : cases) {
        void* bits = reinterpret_cast<void*>(1);
        HBITMAP bmp = makeDib(c.width, c.height, c.bitCount, &bits);
        EXPECT_EQ(bmp, nullptr) << c.width << "x" << c.height << "x" << c.bitCount;
        EXPECT_EQ(bits, nullptr);
        if (bmp) DeleteObject(bmp);
    }
}

TEST(DibSection, CubeTableReadsBackExactly) {
    TestBitmap b(Depth::Cube8, 2, 2);
    RGBQUAD table[256];
    ASSERT_EQ(GetDIBColorTable(b.dc(), 0, 256, table), 256u);
    struct Entry {
        int index;
        int r, g, b;
    } entries[] = {
        {0, 0, 0, 0},     {1, 0, 0, 51},       {5, 0, 0, 255},      {6, 0, 51, 0},   {36, 51, 0, 0},
        {43, 51, 51, 51}, {129, 153, 153, 153}, {180, 255, 0, 0}, {215, 255, 255, 255}, {216, 0, 0, 0},
        {255, 0, 0, 0},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(table[e.index].rgbRed, e.r) << e.index;
        EXPECT_EQ(table[e.index].rgbGreen, e.g) << e.index;
        EXPECT_EQ(table[e.index].rgbBlue, e.b) << e.index;
    }
    RGBQUAD tail[16];
    EXPECT_EQ(GetDIBColorTable(b.dc(), 250, 16, tail), 6u);
    TestBitmap noTable(Depth::Rgb24, 2, 2);
    EXPECT_EQ(GetDIBColorTable(noTable.dc(), 0, 256, table), 0u);
}

TEST(DibSection, EightBitTableIsTheOneGiven) {
    ColourTable256 grey;
    for (int i = 0; i < 256; ++i) grey.entries[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    TestBitmap b(Depth::Cube8, 2, 1, false, &grey);
    b.setRaw(0, 0, 77);
    b.setRaw(1, 0, 255);
    EXPECT_EQ(GetPixel(b.dc(), 0, 0), 0x4D4D4Du);
    EXPECT_EQ(GetPixel(b.dc(), 1, 0), 0xFFFFFFu);
}
