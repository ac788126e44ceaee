// CreateDIBSection: layout, orientation, refusals and the colour table.
#include <gtest/gtest.h>

#include "platform/gdi_fixture.h"

using namespace platform_test;

namespace {

// The sign of height sets the orientation: positive puts the bottom row first in memory, negative
// the top row. Fields not set here stay zero, so biClrUsed is 0 and an 8-bit section takes all 256
// table entries.
BITMAPINFOHEADER dibHeader(int width, int height, int bitCount, int planes = 1) {
    BITMAPINFOHEADER h;
    std::memset(&h, 0, sizeof h);
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = WORD(planes);
    h.biBitCount = WORD(bitCount);
    h.biCompression = BI_RGB;
    return h;
}

// A DIB section of the header, its colour table (for 8 bits) the cube.
HBITMAP makeDib(const BITMAPINFOHEADER& header, void** bits) {
    // The table has to sit directly behind the 40-byte header, because that is where
    // CreateDIBSection looks for it when biSize is 40. The caller owns the bitmap returned, and
    // the pointer put in bits is good only until that bitmap is deleted.
    struct {
        BITMAPINFOHEADER header;
        ColourTable256 colours;
    } info;
    info.header = header;
    info.colours = cubeColours();
    return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, bits, nullptr, 0);
}

HBITMAP makeDib(int width, int height, int bitCount, void** bits) {
    return makeDib(dibHeader(width, height, bitCount), bits);
}

}  // namespace

TEST(DibSection, RowStrideIsDwordAlignedAndBitsStartZero) {
    struct Case {
        Depth depth;
        int width;
        // Bytes per row are (width * bits + 31) / 32 * 4. Five 24-bit pixels are 120 bits, and 151
        // / 32 = 4 DWORDs, so 16 bytes; seventeen 8-bit pixels are 136 bits, and 167 / 32 = 5
        // DWORDs, so 20.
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
        // The count runs over whole rows, so the padding bytes behind the last pixel must be zero
        // too. ASSERT stops at the first wrong byte instead of reporting each one.
        for (int i = 0; i < c.stride * 3; ++i) ASSERT_EQ(b.bits()[i], 0) << depthName(c.depth) << " byte " << i;
    }
}

TEST(DibSection, TopDownFirstRowIsYZeroBottomUpItIsTheLastRow) {
    for (bool bottomUp : {false, true}) {
        TestBitmap b(Depth::Rgb24, 4, 3, bottomUp);
        // Written through the raw pointer on purpose: setRaw turns y into a memory row by the
        // orientation and would hide the difference tested here. With 3 rows the first one in
        // memory is y = 0 top-down and y = 2 bottom-up. A COLORREF keeps blue in its high byte,
        // hence 0xFF0000 below.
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
        // A negative height alone is legal, so the cases use a bit count of 0, a zero side, a
        // negative width, and sizes too big to make. 30000 x 30000 at 32 bits is 3,600,000,000
        // bytes, which still fits an unsigned 32-bit count but not a signed one.
        int width, height, bitCount;
    } cases[] = {
        {4, 4, 0}, {0, 4, 32}, {4, 0, 32}, {0, 0, 8}, {-4, 4, 24}, {30000, -30000, 32}, {0x7FFFFFFF, 2, 32},
    };
    for (const Case& c : cases) {
        // Starting from a non-null value shows that the refused call itself clears the pointer; a
        // null start would pass even if the call left it alone.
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
    // The table is read through a DC, so the section must be selected there; TestBitmap has done
    // that in its constructor.
    ASSERT_EQ(GetDIBColorTable(b.dc(), 0, 256, table), 256u);
    struct Entry {
        int index;
        // Expected values follow index = 36r + 6g + b with steps of 51: 43 = 36 + 6 + 1 gives (51,
        // 51, 51), and 129 = 108 + 18 + 3 gives (153, 153, 153). 215 is the last cube colour, so
        // 216 and 255 check the black tail.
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
    // Sixteen entries are asked for from 250, but only 250 to 255 exist, so the count is cut to 6
    // rather than the call refused.
    EXPECT_EQ(GetDIBColorTable(b.dc(), 250, 16, tail), 6u);
    TestBitmap noTable(Depth::Rgb24, 2, 2);
    EXPECT_EQ(GetDIBColorTable(noTable.dc(), 0, 256, table), 0u);
}

TEST(DibSection, EightBitTableIsTheOneGiven) {
    ColourTable256 grey;
    // The grey ramp differs from the default cube at both indices used below: in the cube, 77 is
    // (102, 0, 255) and 255 is black, while here they are 0x4D in each channel and white. A
    // section that ignored the table given would fail on either pixel.
    for (int i = 0; i < 256; ++i) grey.entries[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    TestBitmap b(Depth::Cube8, 2, 1, false, &grey);
    b.setRaw(0, 0, 77);
    b.setRaw(1, 0, 255);
    EXPECT_EQ(GetPixel(b.dc(), 0, 0), 0x4D4D4Du);
    EXPECT_EQ(GetPixel(b.dc(), 1, 0), 0xFFFFFFu);
}

// Each entry's reserved byte comes back as it was given; entries past a short table are
// black with a zero byte.
TEST(DibSection, TheReservedByteOfEachEntryReadsBackAsGiven) {
    ColourTable256 given = cubeColours();
    // cubeColours leaves the reserved bytes zero, so they are given a pattern: 0xAB at multiples
    // of 3, the index elsewhere. No entry below 256 ends up zero, which keeps a kept byte distinct
    // from a cleared one.
    for (int i = 0; i < 256; ++i) given.entries[i].rgbReserved = BYTE(i % 3 == 0 ? 0xAB : i);
    // A biClrUsed of 0 means the full 256 entries; 3 means only entries 0 to 2 are taken from the
    // table.
    for (DWORD used : {DWORD(0), DWORD(3)}) {
        SCOPED_TRACE(used);
        TestBitmap b(Depth::Cube8, 2, 1, false, &given, used);
        RGBQUAD table[256];
        ASSERT_EQ(GetDIBColorTable(b.dc(), 0, 256, table), 256u);
        const int count = used ? int(used) : 256;
        for (int i = 0; i < 256; ++i) {
            const BYTE expected = i < count ? given.entries[i].rgbReserved : 0;
            ASSERT_EQ(table[i].rgbReserved, expected) << i;
        }
        // Entry 3 is the first one past the short table. With all entries used it reads back 0xAB
        // and blue 3 * 51 = 153; with three used, both are 0.
        RGBQUAD one;
        ASSERT_EQ(GetDIBColorTable(b.dc(), 3, 1, &one), 1u);
        EXPECT_EQ(one.rgbReserved, used ? 0 : 0xAB);
        EXPECT_EQ(one.rgbBlue, used ? 0 : 153);
    }
}

// Planes are 1, or more while planes * bits stays within 16: an 8-bit section takes 2, a
// deeper one only 1. Either way the rows are laid out by the bit count alone, and the
// planes given are what GetObjectA reports.
TEST(DibSection, PlanesAreOneOrFitSixteenBitsWithTheDepth) {
    struct Case {
        // 8 bits by 2 planes is exactly 16 and passes, 8 by 3 is 24 and does not. 24 and 32 bits
        // exceed 16 even with one plane, yet one plane is accepted at these depths.
        int bitCount, planes;
        bool made;
    } cases[] = {
        {8, 0, false},  {8, 1, true},   {8, 2, true},   {8, 3, false},   {8, 255, false}, {8, 0xFFFF, false},
        {16, 0, false}, {16, 1, true},  {16, 2, false}, {24, 1, true},   {24, 2, false},  {32, 0, false},
        {32, 1, true},  {32, 2, false}, {32, 16, false},
    };
    for (const Case& c : cases) {
        for (int height : {-3, 3}) {
            SCOPED_TRACE(testing::Message() << c.bitCount << " bits, " << c.planes << " planes, height " << height);
            void* bits = reinterpret_cast<void*>(1);
            HBITMAP bmp = makeDib(dibHeader(5, height, c.bitCount, c.planes), &bits);
            ASSERT_EQ(bmp != nullptr, c.made);
            if (!bmp) {
                EXPECT_EQ(bits, nullptr);
                continue;
            }
            DIBSECTION ds{};
            ASSERT_EQ(GetObjectA(bmp, sizeof ds, &ds), int(sizeof ds));
            EXPECT_EQ(ds.dsBm.bmPlanes, c.planes);
            EXPECT_EQ(ds.dsBmih.biPlanes, c.planes);
            EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bitCount);
            // The planes are left out of the sum: five 8-bit pixels take 8 bytes a row with 1
            // plane or with 2.
            EXPECT_EQ(ds.dsBm.bmWidthBytes, (5 * c.bitCount + 31) / 32 * 4);
            // Red as the depth stores it, in the first pixel in memory.
            const uint8_t red[4][4] = {{180}, {0x00, 0x7C}, {0x00, 0x00, 0xFF}, {0x00, 0x00, 0xFF, 0x00}};
            std::memcpy(bits, red[c.bitCount / 8 - 1], size_t(c.bitCount / 8));
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(dc, bmp);
            EXPECT_EQ(GetPixel(dc, 0, height < 0 ? 0 : 2), 0x0000FFu);
            // Putting the old bitmap back releases bmp from the DC. A bitmap deleted while still
            // selected would live on until it is deselected or the DC goes.
            SelectObject(dc, old);
            DeleteDC(dc);
            DeleteObject(bmp);
        }
    }
}

// A row's bits rounded up to a DWORD must count in a signed 32-bit int (width * bits + 31
// at most 0x7FFFFFFF), at every depth; there is no other limit on a side.
TEST(DibSection, ARowsBitsMustCountInThirtyTwoBits) {
    struct Case {
        // The 8-bit limit lies between neighbouring widths: 268435452 * 8 + 31 is exactly
        // 2147483647 and is made, while 268435453 gives 2147483655 and is refused. At 32 bits,
        // 67108863 also lands exactly on the limit.
        int width, bitCount;
        bool made;
    } cases[] = {
        {268435453, 8, false},  {134217727, 16, false}, {89478485, 24, false}, {67108864, 32, false},
        {0x10000000, 8, false}, {0x7FFFFFF, 32, false}, {268435452, 8, true},  {67108863, 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " pixels of " << c.bitCount << " bits");
        void* bits = reinterpret_cast<void*>(1);
        // One row keeps the largest sections to about 256 MB, so a refusal comes from the row
        // length and not from the total size.
        HBITMAP bmp = makeDib(c.width, -1, c.bitCount, &bits);  // 256 MB at most
        ASSERT_EQ(bmp != nullptr, c.made);
        EXPECT_EQ(bits != nullptr, c.made);
        if (!bmp) continue;
        BITMAP bm{};
        GetObjectA(bmp, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, c.width);
        EXPECT_EQ(bm.bmWidthBytes, (int64_t(c.width) * c.bitCount + 31) / 32 * 4);
        DeleteObject(bmp);
    }
}

// GetObjectA fills what the buffer has room for: a whole DIBSECTION for a DIB section, a
// BITMAP when only that fits (always for a mono bitmap), nothing below a BITMAP. The size
// counts as unsigned; without a buffer the answer is the size of a BITMAP.
TEST(GetObject, FillsAsMuchAsTheBufferHasRoomFor) {
    TestBitmap dib(Depth::Cube8, 5, 3);
    TestBitmap mono(Depth::Mono, 5, 3);
    const int bitmapSize = int(sizeof(BITMAP)), sectionSize = int(sizeof(DIBSECTION));
    struct Case {
        // Read as unsigned, -1 and -100 are larger than any structure, so they get the full
        // answer. The call may then write only what it reports, since the real buffer is far
        // smaller than the size claimed.
        int size;
        int dibAnswer, monoAnswer;
    } cases[] = {
        {0, 0, 0},
        {1, 0, 0},
        {bitmapSize - 1, 0, 0},
        {bitmapSize, bitmapSize, bitmapSize},
        {sectionSize - 1, bitmapSize, bitmapSize},
        {sectionSize, sectionSize, bitmapSize},
        {sectionSize + 16, sectionSize, bitmapSize},
        {-1, sectionSize, bitmapSize},
        {-100, sectionSize, bitmapSize},
    };
    for (const Case& c : cases) {
        for (const TestBitmap* b : {&dib, &mono}) {
            const int expected = b == &dib ? c.dibAnswer : c.monoAnswer;
            SCOPED_TRACE(testing::Message() << (b == &dib ? "DIB section" : "mono") << ", size " << c.size);
            unsigned char buffer[256];
            // The 0xCC fill marks untouched bytes. The loop after the call checks from the answer
            // onward, so an answer of 0 means the whole buffer must be unchanged.
            std::memset(buffer, 0xCC, sizeof buffer);
            ASSERT_EQ(GetObjectA(b->bitmap(), c.size, buffer), expected);
            for (int i = expected; i < int(sizeof buffer); ++i) ASSERT_EQ(buffer[i], 0xCC) << "byte " << i;
            if (expected == 0) continue;
            // DIBSECTION begins with its BITMAP, so the same leading bytes serve for both answers.
            // They are copied out because a char array need not be aligned for a BITMAP.
            BITMAP bm;
            std::memcpy(&bm, buffer, sizeof bm);
            EXPECT_EQ(bm.bmWidth, 5);
            EXPECT_EQ(bm.bmHeight, 3);
            EXPECT_EQ(bm.bmBitsPixel, b == &dib ? 8 : 1);
        }
    }
    // A null buffer is treated differently from a size of 0: size 0 with a buffer answered 0
    // above, while here the BITMAP size comes back whatever size is passed, even for a DIB
    // section.
    EXPECT_EQ(GetObjectA(dib.bitmap(), 0, nullptr), bitmapSize);
    EXPECT_EQ(GetObjectA(dib.bitmap(), sectionSize, nullptr), bitmapSize);
    EXPECT_EQ(GetObjectA(mono.bitmap(), sectionSize, nullptr), bitmapSize);
}

// The DIBSECTION of a section describes its own layout, with the planes, resolution and
// important colours as given: the height is positive for top-down too, 16 bits report
// 5-5-5 bit fields, 8 bits always 256 colours used, and a larger header reads as 40 bytes.
TEST(GetObject, ADibSectionDescribesItsLayoutAndTheGivenHeader) {
    struct Case {
        int bitCount, height, planes, headerSize;
        LONG xPels, yPels;
        DWORD coloursUsed, coloursImportant;
        // what is reported
        int stride;
        DWORD compression, reportedUsed;
        DWORD fields[3];
    } cases[] = {
        {8, -3, 1, 40, 1111, 2222, 0, 3, 8, BI_RGB, 256, {0, 0, 0}},
        {8, 3, 2, 40, 0, 0, 2, 0, 8, BI_RGB, 256, {0, 0, 0}},
        {8, -3, 1, 124, 0, 0, 0, 0, 8, BI_RGB, 256, {0, 0, 0}},
        {16, 3, 1, 40, 0, 0, 3, 1, 12, BI_BITFIELDS, 0, {0x7C00, 0x03E0, 0x001F}},
        {24, -3, 1, 40, -5, -10, 9, 2, 16, BI_RGB, 0, {0, 0, 0}},
        {32, 3, 1, 40, 100, 200, 5, 7, 20, BI_RGB, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits, height " << c.height << ", header " << c.headerSize);
        // The colour table follows the header, however long the header is.
        struct {
            BITMAPINFOHEADER header;
            // Room for the longest header, 124 bytes, plus the full table. With a 40-byte header
            // the table starts at the beginning of this array, with a 124-byte one 84 bytes in.
            unsigned char rest[124 - 40 + sizeof(ColourTable256)];
        } info;
        std::memset(&info, 0, sizeof info);
        info.header = dibHeader(5, c.height, c.bitCount, c.planes);
        info.header.biSize = DWORD(c.headerSize);
        // A deliberately wrong image size: the one reported must be computed as stride * 3, for
        // example 24 at 8 bits.
        info.header.biSizeImage = 12345;
        info.header.biXPelsPerMeter = c.xPels;
        info.header.biYPelsPerMeter = c.yPels;
        info.header.biClrUsed = c.coloursUsed;
        info.header.biClrImportant = c.coloursImportant;
        const ColourTable256 cube = cubeColours();
        std::memcpy(reinterpret_cast<unsigned char*>(&info) + c.headerSize, &cube, sizeof cube);
        void* bits = nullptr;
        HBITMAP bmp =
            CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bmp, nullptr);
        DIBSECTION ds;
        // Filled with 0xCC so that fields expected to be zero, such as the bit fields and the
        // offset, pass only if the call writes them.
        std::memset(&ds, 0xCC, sizeof ds);
        ASSERT_EQ(GetObjectA(bmp, sizeof ds, &ds), int(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmType, 0);
        EXPECT_EQ(ds.dsBm.bmWidth, 5);
        EXPECT_EQ(ds.dsBm.bmHeight, 3);
        EXPECT_EQ(ds.dsBm.bmWidthBytes, c.stride);
        EXPECT_EQ(ds.dsBm.bmPlanes, c.planes);
        EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bitCount);
        EXPECT_EQ(ds.dsBm.bmBits, bits);
        EXPECT_EQ(ds.dsBmih.biSize, 40u);
        EXPECT_EQ(ds.dsBmih.biWidth, 5);
        EXPECT_EQ(ds.dsBmih.biHeight, 3);
        EXPECT_EQ(ds.dsBmih.biPlanes, c.planes);
        EXPECT_EQ(ds.dsBmih.biBitCount, c.bitCount);
        EXPECT_EQ(ds.dsBmih.biCompression, c.compression);
        EXPECT_EQ(ds.dsBmih.biSizeImage, DWORD(c.stride * 3));
        EXPECT_EQ(ds.dsBmih.biXPelsPerMeter, c.xPels);
        EXPECT_EQ(ds.dsBmih.biYPelsPerMeter, c.yPels);
        EXPECT_EQ(ds.dsBmih.biClrUsed, c.reportedUsed);
        EXPECT_EQ(ds.dsBmih.biClrImportant, c.coloursImportant);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ds.dsBitfields[i], c.fields[i]) << "field " << i;
        EXPECT_EQ(ds.dshSection, nullptr);
        EXPECT_EQ(ds.dsOffset, 0u);
        if (c.bitCount == 8) {
            // The table was read from where the header ends.
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(dc, bmp);
            RGBQUAD table[256];
            ASSERT_EQ(GetDIBColorTable(dc, 0, 256, table), 256u);
            // The last entry given is the telling one. For the 124-byte header, reading the table
            // from byte 40 instead would be 21 entries off, and index 215 would yield cube entry
            // 194 with blue 102 instead of 255.
            const int last = c.coloursUsed ? int(c.coloursUsed) - 1 : 215;
            EXPECT_EQ(table[last].rgbRed, cube.entries[last].rgbRed);
            EXPECT_EQ(table[last].rgbBlue, cube.entries[last].rgbBlue);
            if (c.coloursUsed) {
                // With 2 colours used, index 2 would have blue 102 if the rest of the cube had
                // been read as well.
                EXPECT_EQ(table[c.coloursUsed].rgbBlue, 0) << "past the colours used: black";
            }
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        DeleteObject(bmp);
    }
}
