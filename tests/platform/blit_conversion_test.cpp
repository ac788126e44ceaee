// BitBlt: how each source format arrives in each destination format, and the DC colours.
//
// The DC colours take part between mono and colour only.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gdi_fixture.h"

using namespace platform_test;

namespace {

// Builds the failure message that identifies one blit: both formats, both raw values, the rop and
// three of the DC colours. The source's text colour is not printed. The casts to unsigned long
// make the arguments fit %lX whatever integer type DWORD and COLORREF are on the platform, and
// snprintf cuts the text off at the buffer's size.
std::string describe(const PixelBlit& b) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %X -> %s (dst %X) rop %lX srcBk %lX dstText %lX dstBk %lX", depthName(b.from),
                  unsigned(b.source), depthName(b.to), unsigned(b.destination), (unsigned long)b.rop,
                  (unsigned long)b.sourceBk, (unsigned long)b.destinationText, (unsigned long)b.destinationBk);
    return text;
}

// One source pixel and what it becomes in every destination format.
struct Conversion {
    Depth from;
    uint32_t source;
    // Indexed with int(Depth), so the columns must stay in the order of the enumerators.
    uint32_t expected[5];  // in mono, 8, 555, 24, 32
};

}  // namespace

TEST(BlitConversion, SrccopyBetweenEveryPairWithFreshDCs) {
    // An 8-bit index below 216 is 36 * red + 6 * green + blue, each from 0 to 5 in steps of 0x33.
    // So 43 is 1,1,1, the colour 0x333333, and 0x33 >> 3 = 6 per channel gives 0x18C6 in 555.
    // Going up from 555 repeats the high bits: 30 becomes 30 * 8 + 30 / 4 = 247, so 0x7BDE arrives
    // as 0xF7F7F7. The mono column is 1 only where the raw pixel equals the white bk colour in the
    // source's own format; near whites give 0 there although they still map to 215.
    const Conversion table[] = {
        {Depth::Mono, 0, {0, 0, 0x0000, 0x000000, 0x00000000}},
        {Depth::Mono, 1, {1, 215, 0x7FFF, 0xFFFFFF, 0x00FFFFFF}},
        {Depth::Cube8, 0, {0, 0, 0x0000, 0x000000, 0x00000000}},
        {Depth::Cube8, 215, {1, 215, 0x7FFF, 0xFFFFFF, 0x00FFFFFF}},
        {Depth::Cube8, 1, {0, 1, 0x0006, 0x000033, 0x00000033}},
        {Depth::Cube8, 43, {0, 43, 0x18C6, 0x333333, 0x00333333}},
        {Depth::Cube8, 100, {0, 100, 0x3339, 0x66CCCC, 0x0066CCCC}},
        {Depth::Cube8, 129, {0, 129, 0x4E73, 0x999999, 0x00999999}},
        {Depth::Cube8, 180, {0, 180, 0x7C00, 0xFF0000, 0x00FF0000}},
        {Depth::Cube8, 214, {0, 214, 0x7FF9, 0xFFFFCC, 0x00FFFFCC}},
        {Depth::Cube8, 216, {0, 216, 0x0000, 0x000000, 0x00000000}},
        {Depth::Cube8, 255, {0, 255, 0x0000, 0x000000, 0x00000000}},
        {Depth::Rgb555, 0x7FFF, {1, 215, 0x7FFF, 0xFFFFFF, 0x00FFFFFF}},
        {Depth::Rgb555, 0x7BDE, {0, 215, 0x7BDE, 0xF7F7F7, 0x00F7F7F7}},
        {Depth::Rgb555, 0x7C00, {0, 180, 0x7C00, 0xFF0000, 0x00FF0000}},
        {Depth::Rgb555, 0x001F, {0, 5, 0x001F, 0x0000FF, 0x000000FF}},
        {Depth::Rgb555, 0x4210, {0, 129, 0x4210, 0x848484, 0x00848484}},
        {Depth::Rgb555, 0x0001, {0, 0, 0x0001, 0x000008, 0x00000008}},
        {Depth::Rgb555, 0x0C63, {0, 43, 0x0C63, 0x181818, 0x00181818}},
        {Depth::Rgb555, 0xFFFF, {0, 215, 0xFFFF, 0xFFFFFF, 0x00FFFFFF}},  // bit 15 kept raw, not a colour
        {Depth::Rgb24, 0xFFFFFF, {1, 215, 0x7FFF, 0xFFFFFF, 0x00FFFFFF}},
        {Depth::Rgb24, 0xFEFEFE, {0, 215, 0x7FFF, 0xFEFEFE, 0x00FEFEFE}},
        {Depth::Rgb24, 0xFF0000, {0, 180, 0x7C00, 0xFF0000, 0x00FF0000}},
        {Depth::Rgb24, 0x808080, {0, 129, 0x4210, 0x808080, 0x00808080}},
        {Depth::Rgb24, 0x1A1A1A, {0, 43, 0x0C63, 0x1A1A1A, 0x001A1A1A}},
        {Depth::Rgb24, 0x050505, {0, 0, 0x0000, 0x050505, 0x00050505}},
        {Depth::Rgb24, 0x0F0F0F, {0, 0, 0x0421, 0x0F0F0F, 0x000F0F0F}},
        {Depth::Argb32, 0x00FFFFFF, {1, 215, 0x7FFF, 0xFFFFFF, 0x00FFFFFF}},
        {Depth::Argb32, 0x00FEFEFE, {0, 215, 0x7FFF, 0xFEFEFE, 0x00FEFEFE}},
        {Depth::Argb32, 0xFF123456, {0, 8, 0x08CA, 0x123456, 0xFF123456}},
        {Depth::Argb32, 0x00F7F7F7, {0, 215, 0x7BDE, 0xF7F7F7, 0x00F7F7F7}},
        {Depth::Argb32, 0xFFFFFFFF, {0, 215, 0x7FFF, 0xFFFFFF, 0xFFFFFFFF}},  // white with alpha is not the bk
    };
    for (const Conversion& c : table)
        for (Depth to : kAllDepths) {
            // Only the formats and the two raw values are given; the rop and the DC colours stay
            // at PixelBlit's defaults, which the mono rows and the mono column depend on.
            PixelBlit b{c.from, to, c.source, 0};
            EXPECT_EQ(b.run(), c.expected[int(to)]) << describe(b);
        }
}

// Sets all four DC colours to values that would show in the result if the blit used them. Index
// 215 is the white that a fresh DC has as its bk colour, 43 an ordinary grey.
TEST(BlitConversion, ColourToColourIgnoresEveryDCColour) {
    for (uint32_t index : {43u, 215u}) {
        PixelBlit b{Depth::Cube8, Depth::Argb32, index, 0};
        b.sourceText = b.destinationText = RGB(0, 255, 0);
        b.sourceBk = b.destinationBk = RGB(255, 0, 0);
        EXPECT_EQ(b.run(), index == 43 ? 0x00333333u : 0x00FFFFFFu) << describe(b);
    }
}

// The bk colour is first converted to the source's format and then compared raw. RGB(254, 254,
// 254) becomes 0x7FFF in 555 and so matches white there, but stays 0xFEFEFE in 24 bits, where
// white no longer matches. In 8 bits it becomes the nearest entry: 77 is 25 from 102 and 26 from
// 51, so it picks 86. DIBINDEX names a raw index for an 8-bit source and acts as black for the
// others.
TEST(BlitConversion, ColourToMonoMatchesTheSourceBkColourInTheSourceFormat) {
    struct Case {
        Depth from;
        COLORREF bk;
        std::vector<uint32_t> whiteAt;  // the source raw values that become 1
    };
    // Every case checks the same candidate pixels per format.
    const std::vector<uint32_t> pixels8 = {0, 215, 1, 43, 86, 100, 129, 180, 214, 216, 255};
    // 0xFFFF differs from 0x7FFF in bit 15 alone and must not match white.
    const std::vector<uint32_t> pixels555 = {0x0000, 0x7FFF, 0x7BDE, 0x7C00, 0x001F, 0x4210, 0x0001, 0x0C63, 0xFFFF};
    const std::vector<uint32_t> pixels24 = {0x000000, 0xFFFFFF, 0xFEFEFE, 0xFF0000, 0x808080, 0x1A1A1A, 0x050505};
    const Case cases[] = {
        {Depth::Cube8, RGB(255, 255, 255), {215}},
        {Depth::Cube8, RGB(254, 254, 254), {215}},
        {Depth::Cube8, RGB(255, 0, 0), {180}},
        {Depth::Cube8, RGB(0, 0, 0), {0}},
        {Depth::Cube8, RGB(128, 128, 128), {129}},
        {Depth::Cube8, RGB(25, 25, 25), {0}},
        {Depth::Cube8, RGB(77, 77, 77), {86}},
        {Depth::Cube8, RGB(230, 230, 230), {215}},
        {Depth::Cube8, PALETTEINDEX(180), {0}},
        {Depth::Cube8, DIBINDEX(180), {180}},
        {Depth::Cube8, DIBINDEX(216), {216}},
        {Depth::Rgb555, RGB(255, 255, 255), {0x7FFF}},
        {Depth::Rgb555, RGB(254, 254, 254), {0x7FFF}},
        {Depth::Rgb555, RGB(255, 0, 0), {0x7C00}},
        {Depth::Rgb555, RGB(0, 0, 0), {0x0000}},
        {Depth::Rgb555, RGB(128, 128, 128), {0x4210}},
        {Depth::Rgb555, PALETTEINDEX(180), {0x0000}},
        {Depth::Rgb555, DIBINDEX(180), {0x0000}},
        {Depth::Rgb24, RGB(255, 255, 255), {0xFFFFFF}},
        {Depth::Rgb24, RGB(254, 254, 254), {0xFEFEFE}},
        {Depth::Rgb24, RGB(255, 0, 0), {0xFF0000}},
        {Depth::Rgb24, RGB(0, 0, 0), {0x000000}},
        {Depth::Rgb24, RGB(128, 128, 128), {0x808080}},
        {Depth::Rgb24, PALETTEINDEX(180), {0x000000}},
        {Depth::Rgb24, DIBINDEX(180), {0x000000}},
        {Depth::Rgb24, PALETTEINDEX(19), {0xFFFFFF}},  // the default palette's white
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t>& pixels =
            c.from == Depth::Cube8 ? pixels8 : c.from == Depth::Rgb555 ? pixels555 : pixels24;
        // A 24-bit case runs again from 32 bits, where the same raw values have alpha 00. An 8-bit
        // or 555 case runs twice in its own format.
        for (Depth from : {c.from, c.from == Depth::Rgb24 ? Depth::Argb32 : c.from})
            for (uint32_t p : pixels) {
                bool white = std::find(c.whiteAt.begin(), c.whiteAt.end(), p) != c.whiteAt.end();
                PixelBlit copy{from, Depth::Mono, p, 0};
                copy.sourceBk = c.bk;
                copy.destinationBk = RGB(255, 0, 0);  // the destination's colours play no part
                copy.destinationText = RGB(0, 0, 255);
                EXPECT_EQ(copy.run(), white ? 1u : 0u) << describe(copy);
                // The inversion applies to the mono bit, after the comparison. Were the source
                // inverted first, 0xFF0000 under a white bk would become 0x00FFFF, still no match,
                // and give 0 instead of the 1 expected here.
                PixelBlit inverse = copy;
                inverse.rop = NOTSRCCOPY;
                EXPECT_EQ(inverse.run(), white ? 0u : 1u) << describe(inverse);
            }
    }
}

// A 0 bit takes the destination's text colour and a 1 bit its bk colour, each converted to the
// destination's format. An RGB goes to the exact nearest 8-bit entry, so 25 becomes index 0 there,
// while 555 keeps its top five bits: 25 >> 3 = 3, giving 0x0C63.
TEST(BlitConversion, MonoToColourUsesTheDestinationTextAndBkColours) {
    struct Case {
        COLORREF text, bk;
        uint32_t expected[4][2];  // per destination 8, 555, 24, 32: for bit 0, bit 1
    } cases[] = {
        {RGB(0, 0, 0), RGB(255, 255, 255), {{0, 215}, {0x0000, 0x7FFF}, {0x000000, 0xFFFFFF}, {0, 0x00FFFFFF}}},
        {RGB(255, 0, 0), RGB(0, 0, 255), {{180, 5}, {0x7C00, 0x001F}, {0xFF0000, 0x0000FF}, {0x00FF0000, 0x000000FF}}},
        {DIBINDEX(0), DIBINDEX(255), {{0, 255}, {0, 0}, {0, 0}, {0, 0}}},
        {DIBINDEX(5), DIBINDEX(250), {{5, 250}, {0, 0}, {0, 0}, {0, 0}}},
        {PALETTEINDEX(5), PALETTEINDEX(250), {{111, 0}, {0x4010, 0}, {0x800080, 0}, {0x00800080, 0}}},
        {RGB(0, 0, 0), RGB(254, 254, 254), {{0, 215}, {0x0000, 0x7FFF}, {0x000000, 0xFEFEFE}, {0, 0x00FEFEFE}}},
        {RGB(1, 2, 3), RGB(128, 128, 128), {{0, 129}, {0x0000, 0x4210}, {0x010203, 0x808080}, {0x00010203, 0x00808080}}},
        {RGB(25, 25, 25), RGB(77, 77, 77), {{0, 86}, {0x0C63, 0x2529}, {0x191919, 0x4D4D4D}, {0x00191919, 0x004D4D4D}}},
        {RGB(230, 230, 230), 0xFF0000FF, {{215, 0}, {0x739C, 0}, {0xE6E6E6, 0}, {0x00E6E6E6, 0}}},  // bit 24: palette 255
        {RGB(9, 9, 9), DIBINDEX(256), {{0, 0}, {0x0421, 0}, {0x090909, 0}, {0x00090909, 0}}},
    };
    for (const Case& c : cases)
        for (int d = 0; d < 4; ++d)
            for (uint32_t bit : {0u, 1u}) {
                // kColourDepths must list the formats in the order of the columns of expected: 8,
                // 555, 24, 32.
                PixelBlit b{Depth::Mono, kColourDepths[d], bit, 0};
                b.destinationText = c.text;
                b.destinationBk = c.bk;
                b.sourceText = RGB(0, 255, 0);  // the source's colours play no part
                b.sourceBk = RGB(255, 0, 0);
                EXPECT_EQ(b.run(), c.expected[d][bit]) << describe(b);
            }
}

// The destination starts as the opposite bit, so a copy that writes nothing fails. The red and
// blue DC colours would show if either conversion rule between mono and colour were applied.
TEST(BlitConversion, MonoToMonoIsARawCopyWhateverTheColours) {
    for (uint32_t bit : {0u, 1u}) {
        PixelBlit b{Depth::Mono, Depth::Mono, bit, 1 - bit};
        b.sourceBk = b.destinationBk = RGB(255, 0, 0);
        b.sourceText = b.destinationText = RGB(0, 0, 255);
        EXPECT_EQ(b.run(), bit);
        b.rop = NOTSRCCOPY;
        EXPECT_EQ(b.run(), 1 - bit);
    }
}

// A 24- or 32-bit pixel is cut to five bits per channel and stands for the middle of its step, (c
// >> 3) * 8 + 4, before the nearest entry is sought. Grey 0x19 = 25 becomes 28, nearer to 51 than
// to 0, so index 43; taken exactly, as a DC colour is, 25 is nearer to 0. For 0xE6 = 230 the
// middle is 228, which gives 172, while the exact value gives 215.
TEST(BlitConversion, ColourToCubeQuantisesThroughFiveBitsPerChannel) {
    struct Case {
        uint32_t rgb;
        uint32_t blitIndex;  // 32/24 -> 8
        uint32_t monoIndex;  // the same colour as the destination bk colour of a mono source
    } cases[] = {
        {0xFF0000, 180, 180}, {0x808080, 129, 129}, {0x7F7F7F, 86, 86}, {0x1A1A1A, 43, 43},
        {0xFEFEFE, 215, 215}, {0xFFFFFF, 215, 215}, {0x000000, 0, 0},   {0x010101, 0, 0},
        {0x0A0A0A, 0, 0},     {0x191919, 43, 0},    {0x4C4C4C, 43, 43}, {0x4D4D4D, 43, 86},
        {0xE5E5E5, 172, 172}, {0xE6E6E6, 172, 215}, {0x123456, 8, 8},   {0x99CC33, 133, 133},
        {0xFF8000, 198, 198}, {0x800000, 108, 108},
    };
    for (const Case& c : cases) {
        for (Depth from : {Depth::Rgb24, Depth::Argb32}) {
            PixelBlit b{from, Depth::Cube8, c.rgb, 0};
            EXPECT_EQ(b.run(), c.blitIndex) << describe(b);
        }
        PixelBlit viaColour{Depth::Mono, Depth::Cube8, 1, 0};
        // The raw pixel has red in its high byte and a COLORREF has it in the low one, so the
        // channels are taken apart and passed to RGB.
        viaColour.destinationBk = RGB(c.rgb >> 16, (c.rgb >> 8) & 0xFF, c.rgb & 0xFF);
        EXPECT_EQ(viaColour.run(), c.monoIndex) << describe(viaColour);
    }
}

TEST(BlitConversion, EightBitWithOtherTablesGoesThroughTheColours) {
    ColourTable256 grey;
    // Entry i is grey i, so a raw value read back from the ramp is the grey level that was chosen.
    for (int i = 0; i < 256; ++i) grey.entries[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    TestBitmap cube(Depth::Cube8, 4, 1);
    TestBitmap ramp(Depth::Cube8, 4, 1, false, &grey);
    // cube -> grey: the exact nearest grey of the entry's colour.
    cube.setRaw(0, 0, 43);
    cube.setRaw(1, 0, 86);
    cube.setRaw(2, 0, 1);    // (0, 0, 51) is nearest to grey 17
    cube.setRaw(3, 0, 220);  // black
    BitBlt(ramp.dc(), 0, 0, 4, 1, cube.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(ramp.raw(0, 0), 51u);
    EXPECT_EQ(ramp.raw(1, 0), 102u);
    // Nearest is by the sum of squared channel differences: for (0, 0, 51), grey 17 gives 289 +
    // 289 + 1156 = 1734, while 16 and 18 both give 1737.
    EXPECT_EQ(ramp.raw(2, 0), 17u);
    EXPECT_EQ(ramp.raw(3, 0), 0u);
    // grey -> cube: exact nearest (25 -> 0, 28 -> 43, 77 -> 86, 230 -> 215).
    const uint32_t greys[] = {25, 28, 77, 230}, expected[] = {0, 43, 86, 215};
    // Between two 8-bit tables no five-bit step takes part: 25 goes to 0 here, where the 24-bit
    // pixel 0x191919 goes to 43.
    for (int i = 0; i < 4; ++i) ramp.setRaw(i, 0, greys[i]);
    BitBlt(cube.dc(), 0, 0, 4, 1, ramp.dc(), 0, 0, SRCCOPY);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cube.raw(i, 0), expected[i]) << greys[i];
    // 24 -> grey quantises (25 -> 28), a mono source takes the exact colour.
    TestBitmap rgb(Depth::Rgb24, 2, 1);
    rgb.setRaw(0, 0, 0x191919);
    rgb.setRaw(1, 0, 0x646464);
    BitBlt(ramp.dc(), 0, 0, 2, 1, rgb.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(ramp.raw(0, 0), 28u);
    // 100 is already the middle of its step, 12 * 8 + 4, so it comes through unchanged.
    EXPECT_EQ(ramp.raw(1, 0), 100u);
    TestBitmap mono(Depth::Mono, 1, 1);
    SetTextColor(ramp.dc(), RGB(25, 25, 25));
    BitBlt(ramp.dc(), 0, 0, 1, 1, mono.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(ramp.raw(0, 0), 25u);
}

// A table given shorter than 256 entries is black past its end, and those black entries
// are as near a dark colour as any given one: every conversion into the bitmap chooses
// among all 256 (the first black, 2, here).
TEST(BlitConversion, EntriesPastAShortTableAreBlackAndTakePartInTheNearestMatch) {
    ColourTable256 two{};
    // RGBQUAD lists blue, green, red, so these bytes read backwards from the colour.
    two.entries[0] = RGBQUAD{0x33, 0xCC, 0x66, 0};  // 0x66CC33
    two.entries[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
    TestBitmap shortTable(Depth::Cube8, 4, 1, false, &two, 2);
    for (Depth from : {Depth::Rgb555, Depth::Rgb24, Depth::Argb32}) {
        SCOPED_TRACE(depthName(from));
        TestBitmap src(from, 4, 1);
        // In 555 the dark pixel is plain black; in the other formats 0x010101 stands for grey 4,
        // closest to black too.
        const uint32_t dark = from == Depth::Rgb555 ? 0x0000 : 0x010101;
        const uint32_t white = from == Depth::Rgb555 ? 0x7FFF : 0xFFFFFF;
        const uint32_t green = from == Depth::Rgb555 ? 0x3326 : 0x66CC33;
        src.setRaw(0, 0, dark);
        src.setRaw(1, 0, white);
        src.setRaw(2, 0, green);
        src.setRaw(3, 0, 0);
        // Index 7 is not expected at any pixel, so one that the blit leaves alone fails the
        // checks.
        shortTable.fill(7);
        ASSERT_TRUE(BitBlt(shortTable.dc(), 0, 0, 4, 1, src.dc(), 0, 0, SRCCOPY));
        // Entries 2 to 255 are equally near, and the lowest index wins.
        EXPECT_EQ(shortTable.raw(0, 0), 2u);
        EXPECT_EQ(shortTable.raw(1, 0), 1u);
        EXPECT_EQ(shortTable.raw(2, 0), 0u);
        EXPECT_EQ(shortTable.raw(3, 0), 2u);
    }
    // From another table, through the colours.
    TestBitmap cube(Depth::Cube8, 2, 1);
    cube.setRaw(0, 0, 0);    // black
    cube.setRaw(1, 0, 215);  // white
    ASSERT_TRUE(BitBlt(shortTable.dc(), 0, 0, 2, 1, cube.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(shortTable.raw(0, 0), 2u);
    EXPECT_EQ(shortTable.raw(1, 0), 1u);
    // From mono: the text colour (black, 0) and the bk colour (a dark grey, 1).
    TestBitmap mono = TestBitmap::mono(2, 1, {0, 1});
    SetBkColor(shortTable.dc(), RGB(20, 20, 20));
    ASSERT_TRUE(BitBlt(shortTable.dc(), 0, 0, 2, 1, mono.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(shortTable.raw(0, 0), 2u);
    EXPECT_EQ(shortTable.raw(1, 0), 2u);
    // Neither colour is in the table exactly. The text colour is 6, 12 and 3 away from entry 0,
    // and the bk colour is 5 per channel away from white, so both pass over the black entries.
    SetTextColor(shortTable.dc(), RGB(0x60, 0xC0, 0x30));
    SetBkColor(shortTable.dc(), RGB(250, 250, 250));
    ASSERT_TRUE(BitBlt(shortTable.dc(), 0, 0, 2, 1, mono.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(shortTable.raw(0, 0), 0u);
    EXPECT_EQ(shortTable.raw(1, 0), 1u);
}

// Many 8-bit bitmaps of a few tables, made and dropped in turn: each converts through its
// own table's colours (the nearest entry to the quantised colour, ties to the lower index),
// whichever table came before it.
TEST(BlitConversion, BitmapsOfManyTablesInTurnEachQuantiseThroughTheirOwn) {
    TestBitmap src(Depth::Argb32, 16, 1);
    for (int x = 0; x < 16; ++x) src.setRaw(x, 0, 0x010101u * uint32_t(x * 17));
    // The second round comes back to each table after the nine others have been used.
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", table " << k);
            ColourTable256 greys;
            for (int i = 0; i < 256; ++i) {
                // 7 is odd, so i * 7 runs through all 256 greys once and k only shifts where each
                // one sits. The middle sought is thus in every table, at a different index: grey
                // 17 stands for 20, which is entry 76 of table 0 and entry 35 of table 1.
                const BYTE g = BYTE((i * 7 + k * 31) % 256);
                greys.entries[i] = RGBQUAD{g, g, g, 0};
            }
            TestBitmap dst(Depth::Cube8, 16, 1, false, &greys);
            ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 16, 1, src.dc(), 0, 0, SRCCOPY));
            for (int x = 0; x < 16; ++x) {
                // The same five-bit step as for the cube: grey 255 gives 31 * 8 + 4 = 252.
                const int centre = (x * 17 >> 3) * 8 + 4;
                int best = 0;
                // The channels of a grey are equal, so red alone decides; the strict comparison
                // keeps the lower index on a tie.
                for (int i = 1; i < 256; ++i)
                    if (std::abs(greys.entries[i].rgbRed - centre) < std::abs(greys.entries[best].rgbRed - centre)) best = i;
                ASSERT_EQ(dst.raw(x, 0), uint32_t(best)) << "grey " << x * 17;
            }
        }
}

TEST(BlitConversion, EightBitToEightBitWithIdenticalTablesCopiesIndices) {
    TestBitmap a(Depth::Cube8, 4, 1), b(Depth::Cube8, 4, 1);
    // 216 and 255 are black, like index 0. A conversion through the colours could not tell them
    // apart, so getting them back unchanged shows that the indices themselves were copied.
    const uint32_t indices[] = {216, 255, 43, 7};
    for (int i = 0; i < 4; ++i) a.setRaw(i, 0, indices[i]);
    BitBlt(b.dc(), 0, 0, 4, 1, a.dc(), 0, 0, SRCCOPY);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.raw(i, 0), indices[i]);
}
