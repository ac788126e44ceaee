// OffscreenBitmap from a picture or blank: its depth, its mask, the opacity test, the destructor.
#include "tests/module/bitmap_test_support.h"

namespace bitmap_test {
namespace {

using OffscreenBitmapTest = BitmapLayerTest;

// The bit count comes from GetObjectA rather than from the bitmap's depth member, because the two
// can differ: a bitmap of depth 0 is stored in 32 bits. info starts zeroed, so a handle GetObjectA
// cannot describe gives 0, which matches no expected count.
int storageBits(HBITMAP bitmap) {
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    return info.bmBitsPixel;
}

// A 6 x 4 picture with white in a checkerboard of 2 x 2 blocks and cube colours elsewhere.
uint32_t checkerColour(int x, int y) { return (x / 2 + y / 2) % 2 == 0 ? kWhite : cubeColour(7 + 31 * x + 5 * y); }

// The picture holds white blocks on purpose. With no mask requested they must stay white in the
// colour bitmap and count as opaque like the rest, where the masked tests expect black and
// transparent.
TEST_F(OffscreenBitmapTest, WithoutMaskHoldsThePictureAsDrawn) {
    for (int16_t depth : {8, 16, 24, 32, 0}) {
        BitmapPtr bitmap = fromPicture(pictureOf(6, 4, checkerColour), depth, false);
        ASSERT_NE(bitmap->colourBitmap, nullptr) << depth;
        EXPECT_EQ(bitmap->hasMask, 0);
        EXPECT_EQ(bitmap->maskBitmap, nullptr);
        PixelReader read(*bitmap);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                // Cube levels survive every depth except 16, where 5-bit channels lose 3 bits.
                uint32_t expected = checkerColour(x, y);
                // At 16 bits each channel keeps its top five bits, and reading widens them again
                // by repeating the high bits at the bottom. A level of 0x33 (51) gives q = 6 and
                // reads as 48 | 1 = 49, while 0xFF gives q = 31 and reads as 248 | 7 = 255, so
                // white stays exactly white.
                if (depth == 16) {
                    uint32_t out = 0;
                    for (int shift : {16, 8, 0}) {
                        const uint32_t q = (expected >> shift & 0xFF) >> 3;
                        out |= (q << 3 | q >> 2) << shift;
                    }
                    expected = out;
                }
                EXPECT_EQ(read(x, y), expected) << "depth " << depth << " at " << x << "," << y;
                // White pixels pass here too: without a mask bitmap the opacity test has nothing
                // to call transparent.
                EXPECT_TRUE(bitmap->isOpaqueAt(int16_t(x), int16_t(y)));
            }
    }
}

TEST_F(OffscreenBitmapTest, MaskIsWhiteExactlyWherePictureIsWhite) {
    for (int16_t depth : {8, 16, 24, 32, 0}) {
        // The same picture is drawn twice. The unmasked bitmap serves as the reference for what
        // each depth does to the colours, so the masked one can be compared without repeating the
        // 16-bit rounding.
        BitmapPtr plain = fromPicture(pictureOf(6, 4, checkerColour), depth, false);
        BitmapPtr masked = fromPicture(pictureOf(6, 4, checkerColour), depth, true);
        ASSERT_NE(masked->maskBitmap, nullptr) << depth;
        EXPECT_EQ(masked->hasMask, 1);
        const std::vector<uint32_t> colour = pixels(*masked), asDrawn = pixels(*plain);
        const std::vector<uint32_t> mask = maskPixelsOf(*masked, 6, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const size_t i = size_t(y) * 6 + x;
                // The cube index in checkerColour reaches at most 7 + 31 * 5 + 5 * 3 = 177, below
                // white's 215, so white appears in the chosen blocks and nowhere else.
                const bool white = checkerColour(x, y) == kWhite;
                EXPECT_EQ(mask[i], white ? kWhite : kBlack) << "depth " << depth << " at " << x << "," << y;
                // Transparent pixels must be black in the colour bitmap. maskedBlit ANDs the mask
                // and then ORs the colour: a white mask pixel keeps the backdrop, and only a black
                // colour pixel adds nothing to it. White left here would paint the backdrop white.
                EXPECT_EQ(colour[i], white ? kBlack : asDrawn[i]) << "depth " << depth << " at " << x << "," << y;
                EXPECT_EQ(masked->isOpaqueAt(int16_t(x), int16_t(y)), !white);
            }
    }
}

TEST_F(OffscreenBitmapTest, AllWhiteAndNoWhitePictures) {
    for (int16_t depth : {8, 16, 24, 32}) {
        BitmapPtr allWhite = fromPicture(solidPicture(5, 3, kWhite), depth, true);
        EXPECT_EQ(pixels(*allWhite), std::vector<uint32_t>(15, kBlack)) << depth;
        EXPECT_EQ(maskPixelsOf(*allWhite, 5, 3), std::vector<uint32_t>(15, kWhite)) << depth;

        // Index 180 is 36 * 5, so red is 51 * 5 = 255 and the other channels are 0. That is kRed,
        // whose levels of 0 and 255 come through unchanged at each depth in the loop, so one
        // expected value serves them all.
        BitmapPtr noWhite = fromPicture(solidPicture(5, 3, cubeColour(180)), depth, true);
        EXPECT_EQ(pixels(*noWhite), std::vector<uint32_t>(15, kRed)) << depth;
        EXPECT_EQ(maskPixelsOf(*noWhite, 5, 3), std::vector<uint32_t>(15, kBlack)) << depth;
    }
}

// Transparency is decided on the pixels as drawn: light grey becomes white at 8 and 16
// bits and is transparent there, and stays grey and opaque at 24 and 32.
TEST_F(OffscreenBitmapTest, LightGreyIsTransparentOnlyWhereItIsDrawnWhite) {
    // At 16 bits 0xFE >> 3 is 31, the same as for 0xFF, so the grey reads back as 255 in each
    // channel. At 8 bits the nearest cube level is 51 * 5 = 255. A mask made from the source
    // picture instead of the drawn pixels would fail the first two cases.
    const struct {
        int16_t depth;
        bool transparent;
    } cases[] = {{8, true}, {16, true}, {24, false}, {32, false}, {0, false}};
    for (const auto& c : cases) {
        BitmapPtr bitmap = fromPicture(solidPicture(2, 2, 0xFEFEFE), c.depth, true);
        EXPECT_EQ(bitmap->isOpaqueAt(1, 1), !c.transparent) << c.depth;
        EXPECT_EQ(pixelOf(*bitmap, 1, 1), c.transparent ? kBlack : 0xFEFEFEu) << c.depth;
    }
}

TEST_F(OffscreenBitmapTest, DepthOfBlankAndPictureBitmaps) {
    // The depth a bitmap reports and the bits it stores are checked apart, since they part ways
    // for 0 and for a blank 32.
    const struct {
        int16_t asked;
        int blankDepth, blankBits;
        int pictureDepth, pictureBits;
    } cases[] = {
        {8, 8, 8, 8, 8}, {16, 16, 16, 16, 16}, {24, 24, 24, 24, 24},
        {32, 24, 32, 32, 32},  // a blank 32 counts as 24 (its tile picture's depth) and stores 32 bits
        {0, 0, 32, 0, 32},  // depth 0 is stored in the display's 32 bits and still reads 0
    };
    for (const auto& c : cases) {
        // Width and height differ here and in the drawn bitmap below, so swapping them would show.
        BitmapPtr empty = blank(9, 5, c.asked);
        ASSERT_NE(empty->colourBitmap, nullptr) << c.asked;
        EXPECT_EQ(empty->depth, c.blankDepth) << c.asked;
        EXPECT_EQ(storageBits(empty->colourBitmap), c.blankBits) << c.asked;
        EXPECT_EQ(empty->width, 9);
        EXPECT_EQ(empty->height, 5);
        EXPECT_EQ(empty->hasMask, 0);
        EXPECT_EQ(empty->maskBitmap, nullptr);

        BitmapPtr drawn = fromPicture(solidPicture(3, 7, 0x123456), c.asked, true);
        ASSERT_NE(drawn->colourBitmap, nullptr) << c.asked;
        EXPECT_EQ(drawn->depth, c.pictureDepth) << c.asked;
        EXPECT_EQ(storageBits(drawn->colourBitmap), c.pictureBits) << c.asked;
        EXPECT_EQ(drawn->width, 3);
        EXPECT_EQ(drawn->height, 7);
    }
}

TEST_F(OffscreenBitmapTest, DepthZeroDrawsInFullColour) {
    // 0x123456 is no cube colour and does not survive five-bit channels either (0x12 would read
    // back as 0x10), so an exact match proves that depth 0 neither goes through the palette nor
    // through 16 bits.
    BitmapPtr bitmap = fromPicture(pictureOf(2, 1, [](int x, int) { return x == 0 ? 0x123456u : kWhite; }), 0, true);
    ASSERT_NE(bitmap->colourBitmap, nullptr);
    EXPECT_EQ(pixelOf(*bitmap, 0, 0), 0x123456u);
    EXPECT_TRUE(bitmap->isOpaqueAt(0, 0));
    EXPECT_FALSE(bitmap->isOpaqueAt(1, 0));

    BitmapPtr frame = solid(2, 1, 0, 0x654321);
    factory.maskedBlit(bitmap.get(), 0, 0, 2, 1, frame.get(), 0, 0);
    EXPECT_EQ(pixelOf(*frame, 0, 0), 0x123456u);
    EXPECT_EQ(pixelOf(*frame, 1, 0), 0x654321u);
}

TEST_F(OffscreenBitmapTest, OutsideTheMaskIsOpaque) {
    // An all-white picture makes each pixel inside transparent, so an opaque answer below can come
    // only from the position being outside.
    BitmapPtr bitmap = fromPicture(solidPicture(4, 3, kWhite), 24, true);
    EXPECT_FALSE(bitmap->isOpaqueAt(0, 0));
    EXPECT_FALSE(bitmap->isOpaqueAt(3, 2));
    // These are the first positions past each edge of the 4 x 3 bitmap, then the extremes of
    // int16_t.
    const struct {
        int16_t x, y;
    } outside[] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {-32768, 32767}};
    for (const auto& p : outside) EXPECT_TRUE(bitmap->isOpaqueAt(p.x, p.y)) << p.x << "," << p.y;
}

// Pixel (x, y) of the scroll pattern: distinct for every pixel of a 200 x 100 bitmap.
uint32_t scrollPattern(int x, int y) { return uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t((x * 7 + y) & 0xFF); }

// The offsets go both ways on each axis because source and destination overlap, and a copy in the
// wrong order would read pixels it had already overwritten. The last two reach the full width and
// beyond, where nothing is left to move.
TEST_F(OffscreenBitmapTest, ScrollContentsMovesTheImageWithinItself) {
    constexpr int w = 200, h = 100;
    const struct {
        int16_t dx, dy;
    } cases[] = {{0, 0}, {64, 0}, {0, -64}, {-64, 0}, {0, 64}, {30, -20}, {-7, 3}, {200, 0}, {-250, 0}};
    for (const auto& c : cases) {
        // The pattern's green is y, at most 99, so no pixel is white and masking blackens none of
        // them.
        BitmapPtr bitmap = fromPicture(pictureOf(w, h, scrollPattern), 24, true);
        const std::vector<uint32_t> maskBefore = maskPixelsOf(*bitmap, w, h);
        bitmap->scrollContents(c.dx, c.dy);

        PixelReader read(*bitmap);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Traces each pixel back to where it came from. For a scroll of 30,-20 pixel (30,
                // 0) comes from (0, 20), while (0, 0) would come from (-30, 20), outside the
                // bitmap, and so keeps its own value.
                const int fromX = x - c.dx, fromY = y - c.dy;
                const bool moved = fromX >= 0 && fromX < w && fromY >= 0 && fromY < h;
                // The uncovered strip keeps its old pixels.
                const uint32_t expected = moved ? scrollPattern(fromX, fromY) : scrollPattern(x, y);
                // wrong counts each mismatch, but only the first five are reported one by one.
                if (read(x, y) != expected && wrong++ < 5)
                    ADD_FAILURE() << "scroll " << c.dx << "," << c.dy << " at " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0) << "scroll " << c.dx << "," << c.dy;
        EXPECT_EQ(maskPixelsOf(*bitmap, w, h), maskBefore) << "the mask is not moved";
    }
}

TEST_F(OffscreenBitmapTest, DestructorDeletesColourAndMask) {
    if (liveBitmaps() < 0) GTEST_SKIP() << "the real system does not count its bitmaps";
    // Made before the count is taken, so that the picture's own bitmap does not enter the
    // difference of two, colour and mask.
    HostRef picture = solidPicture(4, 4, kWhite);
    const int before = liveBitmaps();
    BitmapPtr masked = fromPicture(picture, 8, true);
    EXPECT_EQ(liveBitmaps(), before + 2);
    masked.reset();
    EXPECT_EQ(liveBitmaps(), before);
}

// Nothing to draw on: a 0 x 0 picture, or a depth the platform refuses, leaves no colour
// bitmap, and then no mask either. Every operation on such a bitmap returns.
TEST_F(OffscreenBitmapTest, WithoutColourBitmapEveryOperationReturns) {
    const struct {
        const char* name;
        int width, height;
        int16_t depth;
    } cases[] = {{"0 x 0", 0, 0, 8}, {"refused depth", 8, 8, 7}};
    for (const auto& c : cases) {
        BitmapPtr empty = fromPicture(solidPicture(c.width, c.height, kRed), c.depth, true);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->colourBitmap, nullptr) << c.name;
        EXPECT_EQ(empty->maskBitmap, nullptr) << c.name;
        // hasMask records that a mask was asked for, not that one exists, so code must test
        // maskBitmap before using it.
        EXPECT_EQ(empty->hasMask, 1) << c.name;

        BitmapPtr frame = solid(8, 8, 24, 0x336699);
        // Counted once the frame is built, so contexts held from building it are part of the
        // baseline.
        const int dcsBefore = liveDCs();
        factory.maskedBlit(empty.get(), 0, 0, 8, 8, frame.get(), 0, 0);
        factory.tiledBlit(empty.get(), 0, 0, 8, 8, frame.get(), 0, 0);
        // The bitmap without colour is now the destination; the two calls above used it as the
        // source.
        factory.maskedBlit(frame.get(), 0, 0, 8, 8, empty.get(), 0, 0);
        factory.tiledBlit(frame.get(), 0, 0, 8, 8, empty.get(), 0, 0);
        empty->scrollContents(3, 3);
        EXPECT_TRUE(empty->isOpaqueAt(0, 0)) << c.name;
        // The handler fails the test when reached, so paintTileThroughEvent has to return before
        // it raises the event, and leave sTilePic null.
        PaintTileScript::body = [](HostRef, HostRef, int32_t, int32_t) { ADD_FAILURE() << "handler called"; };
        empty->paintTileThroughEvent(PaintTileScript::handlerWord(), nullptr, 0, 0, 0, 0);
        EXPECT_EQ(sTilePic, nullptr) << c.name;
        EXPECT_EQ(liveDCs(), dcsBefore) << c.name;
        EXPECT_EQ(pixels(*frame), std::vector<uint32_t>(64, 0x336699u)) << c.name;
        EXPECT_EQ(host.takeDebugOutput(), "") << c.name;
    }
}

TEST_F(OffscreenBitmapTest, ConstructionTellsTheDebuggerWhenItHasNoContext) {
    if (!canInjectPlatformFaults()) GTEST_SKIP() << "the real system cannot be told to fail";
    HostRef picture = solidPicture(4, 4, kRed);
    // Armed after the picture is made, so the failing call is the first one the bitmap's
    // construction makes. The fault is spent by that call, which lets pixelOf below get its
    // context.
    failPlatformCall("CreateCompatibleDC", 1);
    BitmapPtr bitmap = fromPicture(picture, 24, false);
    EXPECT_EQ(host.takeDebugOutput(), "destDC is nil");
    ASSERT_NE(bitmap->colourBitmap, nullptr);
    EXPECT_EQ(pixelOf(*bitmap, 0, 0), kBlack) << "the picture was not drawn";

    // A bitmap keeps its contexts from its construction on; let go, they are made again at
    // the next use, and a context that cannot be made is told and tried again after.
    BitmapPtr masked = fromPicture(solidPicture(4, 4, kWhite), 24, true);
    // Without this the read would use the context kept from construction, no new one would be
    // asked for, and the fault would stay armed for a later call.
    masked->releaseContexts();
    failPlatformCall("CreateCompatibleDC", 1);
    EXPECT_TRUE(masked->isOpaqueAt(0, 0)) << "a failed read counts as opaque";
    EXPECT_EQ(host.takeDebugOutput(), "srcDC is nil");
    EXPECT_FALSE(masked->isOpaqueAt(0, 0)) << "the next read makes the context";
    // The read above left the mask's context held but not the colour bitmap's, so this fault hits
    // the colour context scrollContents needs.
    failPlatformCall("CreateCompatibleDC", 1);
    masked->scrollContents(1, 0);
    EXPECT_EQ(host.takeDebugOutput(), "srcDC is nil");
    EXPECT_EQ(masked->contextsHeld(), 1) << "the mask's context only";
}

}  // namespace
}  // namespace bitmap_test
