// blitBitmaps: one rectangle between two platform bitmaps, each in a fresh memory context.
#include "tests/module/bitmap_test_support.h"

namespace bitmap_test {
namespace {

using BlitBitmaps = BitmapLayerTest;

// The source pixel at (x, y) holds x in red and y in green, so a copy that is shifted or swaps its
// axes shows up as wrong values inside the rectangle. The fixed blue 0x40 differs from the
// backdrop's 0x30, so no copied pixel can pass for an untouched one.
TEST_F(BlitBitmaps, CopiesTheRectangleAndNothingElse) {
    BitmapPtr source = fromPicture(pictureOf(8, 8, [](int x, int y) { return uint32_t(x << 16 | y << 8 | 0x40); }),
                                   24, false);
    BitmapPtr destination = solid(8, 8, 24, 0x102030);
    blitBitmaps(source->colourBitmap, 1, 2, 3, 2, destination->colourBitmap, 4, 5, SRCCOPY);

    PixelReader read(destination->colourBitmap);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 4 && x < 7 && y >= 5 && y < 7;
            // Source origin (1, 2) lands on (4, 5), so both offsets are 3: destination pixel (4,
            // 5) must read 0x010240.
            const uint32_t expected = inside ? uint32_t((x - 3) << 16 | (y - 3) << 8 | 0x40) : 0x102030u;
            EXPECT_EQ(read(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(host.takeDebugOutput(), "");
}

// A monochrome AND into 8 bits: by default a 1 lands as white, index 215 (0xD7), so the
// AND clears index bits; KeepOrClear keeps every index under a 1 and clears it under a 0.
TEST_F(BlitBitmaps, MonochromeAndIntoEightBits) {
    const uint32_t backdrop[] = {cubeColour(43), cubeColour(100), cubeColour(180), cubeColour(214),
                                 cubeColour(40), cubeColour(215)};
    const int n = int(std::size(backdrop));

    // Row 0 of the mono source is 1 (white), row 1 is 0.
    BitmapPtr pattern = fromPicture(pictureOf(n, 2, [](int, int y) { return y == 0 ? kWhite : kBlack; }), 24, false);
    HBITMAP mono = CreateBitmap(n, 2, 1, 1, nullptr);
    // Copying colour into a one-bit bitmap sets a 1 where the source equals its context's
    // background colour, white by default, and a 0 elsewhere.
    blitBitmaps(pattern->colourBitmap, 0, 0, n, 2, mono, 0, 0, SRCCOPY);

    const struct {
        MonoInColour mono;
        int underOne[6];  // resulting index under a 1, for each backdrop
    } cases[] = {
        {MonoInColour::Default, {3, 68, 148, 214, 0, 215}},
        {MonoInColour::KeepOrClear, {43, 100, 180, 214, 40, 215}},
    };
    for (const auto& c : cases) {
        // The AND changes the target in place, so each mode starts from a fresh one.
        BitmapPtr target = fromPicture(pictureOf(n, 2, [&](int x, int) { return backdrop[x]; }), 8, false);
        blitBitmaps(mono, 0, 0, n, 2, target->colourBitmap, 0, 0, SRCAND, c.mono);
        PixelReader read(target->colourBitmap);
        for (int x = 0; x < n; ++x) {
            EXPECT_EQ(read(x, 0), cubeColour(c.underOne[x])) << "backdrop " << x << " mono " << int(c.mono);
            EXPECT_EQ(read(x, 1), kBlack) << "backdrop " << x << " mono " << int(c.mono);
        }
    }
    DeleteObject(mono);
}

TEST_F(BlitBitmaps, ANullHandleCopiesNothing) {
    BitmapPtr source = solid(4, 4, 24, kRed);
    BitmapPtr destination = solid(4, 4, 24, 0x00FF00);
    const int dcsBefore = liveDCs();
    blitBitmaps(nullptr, 0, 0, 4, 4, destination->colourBitmap, 0, 0, SRCCOPY);
    blitBitmaps(source->colourBitmap, 0, 0, 4, 4, nullptr, 0, 0, SRCCOPY);
    EXPECT_EQ(pixelOf(destination->colourBitmap, 0, 0), 0x00FF00u);
    EXPECT_EQ(pixelOf(source->colourBitmap, 0, 0), kRed);
    EXPECT_EQ(liveDCs(), dcsBefore);
}

TEST_F(BlitBitmaps, TellsTheDebuggerWhichContextIsMissing) {
    if (!canInjectPlatformFaults()) GTEST_SKIP() << "the real system cannot be told to fail";
    BitmapPtr source = solid(4, 4, 24, kRed);
    BitmapPtr destination = solid(4, 4, 24, 0x00FF00);
    const struct {
        // Which CreateCompatibleDC call fails, counted from here: the source context is made
        // first, the destination's second.
        int failingCall;
        const char* text;
    } cases[] = {{1, "srcDC is nil"}, {2, "destDC is nil"}};
    for (const auto& c : cases) {
        host.takeDebugOutput();
        const int dcsBefore = liveDCs();
        failPlatformCall("CreateCompatibleDC", c.failingCall);
        blitBitmaps(source->colourBitmap, 0, 0, 4, 4, destination->colourBitmap, 0, 0, SRCCOPY);
        EXPECT_EQ(host.takeDebugOutput(), c.text);
        // When the second call fails, the source context already exists and still has to be
        // released.
        EXPECT_EQ(liveDCs(), dcsBefore);
    }
    EXPECT_EQ(pixelOf(destination->colourBitmap, 0, 0), 0x00FF00u) << "nothing to copy from or into";
}

}  // namespace
}  // namespace bitmap_test
