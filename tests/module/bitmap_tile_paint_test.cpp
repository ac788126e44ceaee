// paintTileThroughEvent: the PaintTile handler draws a tile through the process-wide picture.
#include "tests/module/bitmap_test_support.h"

namespace bitmap_test {
namespace {

constexpr uint32_t kBackdrop = 0x333333;  // cube entry 43
constexpr uint32_t kInk = 0x00CC66;       // cube entry 28
constexpr uint32_t kOtherInk = 0x990033;  // cube entry 109

class TilePainting : public BitmapLayerTest {
protected:
    // Draws colour into the rectangle of a device context (the handler's way of painting).
    void fill(HDC dc, int x, int y, int width, int height, uint32_t colour) {
        BitmapPtr ink = solid(int16_t(width), int16_t(height), 24, colour);
        ink->releaseContexts();  // to be selected into the handler's own context
        HDC inkDC = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(inkDC, ink->colourBitmap);
        BitBlt(dc, x, y, width, height, inkDC, 0, 0, SRCCOPY);
        SelectObject(inkDC, previous);
        DeleteDC(inkDC);
    }
    // The colour of every pixel of a rectangle, or kInvalid when they differ.
    uint32_t uniformColour(OffscreenBitmap& bitmap, int x, int y, int width, int height) {
        PixelReader read(bitmap);
        const uint32_t first = read(x, y);
        for (int j = y; j < y + height; ++j)
            for (int i = x; i < x + width; ++i)
                if (read(i, j) != first) return kInvalid;
        return first;
    }

    // A colour as a bitmap of this depth holds it.
    uint32_t storedAt(int16_t depth, uint32_t colour) { return pixelOf(*solid(1, 1, depth, colour), 0, 0); }

    HostRef control = reinterpret_cast<HostRef>(uintptr_t{0x5150});
};

TEST_F(TilePainting, HandlerDrawsOverTheTilesPresentPixels) {
    BitmapPtr tiles = solid(192, 128, 8, kBackdrop);
    paint(*tiles, 64, 64, 64, 64, kOtherInk);  // the tile's present pixels
    HostRef seenGraphics = nullptr;
    PaintTileScript::body = [&](HostRef c, HostRef g, int32_t xpos, int32_t ypos) {
        EXPECT_EQ(c, control);
        EXPECT_EQ(xpos, -3);
        EXPECT_EQ(ypos, 70000);
        ASSERT_NE(g, nullptr);
        seenGraphics = g;
        HDC dc = svc::graphicsDC(g);
        EXPECT_EQ(rgbOf(GetPixel(dc, 0, 0)), kOtherInk);
        EXPECT_EQ(rgbOf(GetPixel(dc, 63, 63)), kOtherInk);
        fill(dc, 0, 0, 32, 64, kInk);
    };
    tiles->paintTileThroughEvent(PaintTileScript::handlerWord(), control, -3, 70000, 64, 64);

    EXPECT_EQ(PaintTileScript::calls, 1);
    EXPECT_EQ(uniformColour(*tiles, 64, 64, 32, 64), kInk);
    EXPECT_EQ(uniformColour(*tiles, 96, 64, 32, 64), kOtherInk);
    EXPECT_EQ(uniformColour(*tiles, 0, 0, 192, 64), kBackdrop);
    EXPECT_EQ(uniformColour(*tiles, 0, 64, 64, 64), kBackdrop);
    EXPECT_EQ(uniformColour(*tiles, 128, 64, 64, 64), kBackdrop);
    EXPECT_FALSE(host.alive(seenGraphics)) << "the graphics object is given back";
    EXPECT_EQ(host.takeDebugOutput(), "");
}

TEST_F(TilePainting, WithoutHandlerNothingHappens) {
    BitmapPtr tiles = solid(64, 64, 8, kBackdrop);
    tiles->paintTileThroughEvent(nullptr, control, 0, 0, 0, 0);
    EXPECT_EQ(sTilePic, nullptr);
    EXPECT_EQ(sTilePicDepth, -1);
    EXPECT_EQ(ServiceFaults::newPictureCalls, 0);
    EXPECT_EQ(uniformColour(*tiles, 0, 0, 64, 64), kBackdrop);
}

TEST_F(TilePainting, OnePicturePerDepth) {
    BitmapPtr tiles8 = solid(128, 64, 8, kBackdrop);
    BitmapPtr tiles16 = solid(128, 64, 16, kBackdrop);
    void* handler = PaintTileScript::handlerWord();

    tiles8->paintTileThroughEvent(handler, control, 0, 0, 0, 0);
    HostRef first = sTilePic;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(sTilePicDepth, 8);
    EXPECT_EQ(host.pictureDepthAsked(first), 8);
    EXPECT_EQ(host.pictureWidth(first), 64);
    EXPECT_EQ(host.pictureHeight(first), 64);
    tiles8->paintTileThroughEvent(handler, control, 1, 0, 64, 0);
    EXPECT_EQ(sTilePic, first);
    EXPECT_EQ(ServiceFaults::newPictureCalls, 1);
    const size_t liveWithOnePicture = host.liveObjects();

    // The picture of depth 8 is given back before the one of depth 16 is made (which may
    // then reuse its address): one tile picture stays alive.
    tiles16->paintTileThroughEvent(handler, control, 0, 0, 0, 0);
    ASSERT_NE(sTilePic, nullptr);
    EXPECT_EQ(sTilePicDepth, 16);
    EXPECT_EQ(host.pictureDepthAsked(sTilePic), 16);
    EXPECT_EQ(host.liveObjects(), liveWithOnePicture);
    EXPECT_EQ(ServiceFaults::newPictureCalls, 2);
    EXPECT_EQ(PaintTileScript::calls, 3);
}

// While the handler runs, the bitmap is in no device context, so what the handler makes
// the surface draw on it (Update, Scroll, the PaintTile method) lands.
TEST_F(TilePainting, HandlerCanDrawOnTheBitmapItself) {
    BitmapPtr tiles = solid(128, 64, 8, kBackdrop);
    BitmapPtr ink = solid(16, 16, 8, kInk);
    PaintTileScript::body = [&](HostRef, HostRef, int32_t, int32_t) {
        factory.maskedBlit(ink.get(), 0, 0, 16, 16, tiles.get(), 100, 10);
        tiles->scrollContents(0, 0);
    };
    tiles->paintTileThroughEvent(PaintTileScript::handlerWord(), control, 0, 0, 0, 0);
    EXPECT_EQ(uniformColour(*tiles, 100, 10, 16, 16), kInk);
    EXPECT_EQ(uniformColour(*tiles, 0, 0, 64, 64), kBackdrop);
}

// A handler that paints another tile: the nested painting draws through a picture of its
// own and gives it back; the outer painting keeps the process-wide one. The nested tile
// is at the outer depth or at another.
class NestedTilePainting : public TilePainting, public ::testing::WithParamInterface<int16_t> {};

TEST_P(NestedTilePainting, HasAPictureOfItsOwn) {
    const int16_t nestedDepth = GetParam();
    BitmapPtr outer = solid(128, 64, 8, kBackdrop);
    BitmapPtr inner = solid(128, 64, nestedDepth, kBackdrop);
    HostRef outerPicture = nullptr;
    int32_t temporaryDepth = -1;
    int depth = 0;
    bool temporaryGone = false;
    PaintTileScript::body = [&](HostRef, HostRef g, int32_t xpos, int32_t) {
        HDC dc = svc::graphicsDC(g);
        if (depth++ == 0) {
            outerPicture = sTilePic;
            inner->paintTileThroughEvent(PaintTileScript::handlerWord(), control, 1, 0, 64, 0);
            // Asked at once: a picture made later may take the freed one's address.
            temporaryGone = !host.alive(ServiceFaults::picturesMade.back());
            EXPECT_EQ(sTilePic, outerPicture);
            EXPECT_EQ(sTilePicDepth, 8);
            fill(dc, 0, 0, 8, 8, kOtherInk);  // after the nested painting
        } else {
            EXPECT_EQ(xpos, 1);
            temporaryDepth = host.pictureDepthAsked(ServiceFaults::picturesMade.back());
            fill(dc, 0, 0, 64, 64, kInk);
        }
    };
    outer->paintTileThroughEvent(PaintTileScript::handlerWord(), control, 0, 0, 0, 0);

    EXPECT_EQ(PaintTileScript::calls, 2);
    EXPECT_EQ(uniformColour(*outer, 0, 0, 8, 8), kOtherInk);
    EXPECT_EQ(uniformColour(*outer, 8, 8, 56, 56), kBackdrop);
    EXPECT_EQ(uniformColour(*outer, 64, 0, 64, 64), kBackdrop);
    EXPECT_EQ(uniformColour(*inner, 64, 0, 64, 64), storedAt(nestedDepth, kInk));
    EXPECT_EQ(uniformColour(*inner, 0, 0, 64, 64), storedAt(nestedDepth, kBackdrop));

    EXPECT_EQ(sTilePic, outerPicture);
    EXPECT_EQ(sTilePicDepth, 8);
    ASSERT_EQ(ServiceFaults::picturesMade.size(), 2u);
    EXPECT_EQ(temporaryDepth, nestedDepth);
    EXPECT_TRUE(temporaryGone) << "the temporary picture is given back";
    EXPECT_TRUE(host.alive(outerPicture)) << "the cache keeps its picture";
}

INSTANTIATE_TEST_SUITE_P(AtTheOuterDepthOrAnother, NestedTilePainting, ::testing::Values(int16_t{8}, int16_t{16}));

// Without a picture or graphics object the tile keeps its pixels and the script is not
// called with nil; the next painting asks for the picture again.
TEST_F(TilePainting, MissingPictureOrGraphicsSkipsTheTile) {
    BitmapPtr tiles = solid(64, 64, 8, kBackdrop);
    PaintTileScript::body = [&](HostRef, HostRef g, int32_t, int32_t) {
        ASSERT_NE(g, nullptr);
        fill(svc::graphicsDC(g), 0, 0, 64, 64, kInk);
    };
    void* handler = PaintTileScript::handlerWord();

    ServiceFaults::noPicture = true;
    tiles->paintTileThroughEvent(handler, control, 0, 0, 0, 0);
    EXPECT_EQ(host.takeDebugOutput(), "new sTilePic is nil\ng is nil\n");
    EXPECT_EQ(PaintTileScript::calls, 0);
    EXPECT_EQ(sTilePic, nullptr);
    EXPECT_EQ(sTilePicDepth, 8);
    EXPECT_EQ(uniformColour(*tiles, 0, 0, 64, 64), kBackdrop);

    ServiceFaults::noPicture = false;
    ServiceFaults::noGraphics = true;
    tiles->paintTileThroughEvent(handler, control, 0, 0, 0, 0);
    EXPECT_EQ(ServiceFaults::newPictureCalls, 2) << "made again";
    EXPECT_NE(sTilePic, nullptr);
    EXPECT_EQ(host.takeDebugOutput(), "g is nil\n");
    EXPECT_EQ(PaintTileScript::calls, 0);
    EXPECT_EQ(uniformColour(*tiles, 0, 0, 64, 64), kBackdrop);

    ServiceFaults::noGraphics = false;
    tiles->paintTileThroughEvent(handler, control, 0, 0, 0, 0);
    EXPECT_EQ(ServiceFaults::newPictureCalls, 2) << "the picture made before is used";
    EXPECT_EQ(host.takeDebugOutput(), "");
    EXPECT_EQ(PaintTileScript::calls, 1);
    EXPECT_EQ(uniformColour(*tiles, 0, 0, 64, 64), kInk);
}

TEST_F(TilePainting, MissingContextIsToldAndTheTileStillPainted) {
    if (!canInjectPlatformFaults()) GTEST_SKIP() << "the real system cannot be told to fail";
    BitmapPtr tiles = solid(64, 64, 8, kBackdrop);
    PaintTileScript::body = [&](HostRef, HostRef g, int32_t, int32_t) { fill(svc::graphicsDC(g), 0, 0, 64, 64, kInk); };
    tiles->paintTileThroughEvent(PaintTileScript::handlerWord(), control, 0, 0, 0, 0);  // makes the picture
    host.takeDebugOutput();

    // The handler's ink is made first: the next context made is the tile buffer's.
    BitmapPtr ink = solid(64, 64, 24, kOtherInk);
    ink->releaseContexts();
    PaintTileScript::body = [&](HostRef, HostRef g, int32_t, int32_t) {
        HDC inkDC = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(inkDC, ink->colourBitmap);
        BitBlt(svc::graphicsDC(g), 0, 0, 64, 64, inkDC, 0, 0, SRCCOPY);
        SelectObject(inkDC, previous);
        DeleteDC(inkDC);
    };
    tiles->releaseContexts();
    failPlatformCall("CreateCompatibleDC", 1);
    tiles->paintTileThroughEvent(PaintTileScript::handlerWord(), control, 0, 0, 0, 0);
    EXPECT_EQ(host.takeDebugOutput(), "selfDC is nil\n");
    EXPECT_EQ(PaintTileScript::calls, 2);
    EXPECT_EQ(uniformColour(*tiles, 0, 0, 64, 64), kOtherInk);
}

}  // namespace
}  // namespace bitmap_test
