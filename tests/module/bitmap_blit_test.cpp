// blitHeld: one rectangle between two platform bitmaps, each in the memory context that
// holds it; the contexts are made at the first copy and kept.
#include "tests/module/bitmap_test_support.h"

namespace bitmap_test {
namespace {

using BlitHeld = BitmapLayerTest;

TEST_F(BlitHeld, CopiesTheRectangleAndNothingElse) {
    BitmapPtr source = fromPicture(pictureOf(8, 8, [](int x, int y) { return uint32_t(x << 16 | y << 8 | 0x40); }),
                                   24, false);
    BitmapPtr destination = solid(8, 8, 24, 0x102030);
    blitHeld(source->colourContext(), source->colourBitmap, 1, 2, 3, 2, destination->colourContext(),
             destination->colourBitmap, 4, 5, SRCCOPY);

    PixelReader read(*destination);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 4 && x < 7 && y >= 5 && y < 7;
            const uint32_t expected = inside ? uint32_t((x - 3) << 16 | (y - 3) << 8 | 0x40) : 0x102030u;
            EXPECT_EQ(read(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(host.takeDebugOutput(), "");
}

// A monochrome AND into 8 bits: by default a 1 lands as white, index 215 (0xD7), so the
// AND clears index bits; KeepOrClear keeps every index under a 1 and clears it under a 0.
TEST_F(BlitHeld, MonochromeAndIntoEightBits) {
    const uint32_t backdrop[] = {cubeColour(43), cubeColour(100), cubeColour(180), cubeColour(214),
                                 cubeColour(40), cubeColour(215)};
    const int n = int(std::size(backdrop));

    // Row 0 of the mono source is 1 (white), row 1 is 0.
    BitmapPtr pattern = fromPicture(pictureOf(n, 2, [](int, int y) { return y == 0 ? kWhite : kBlack; }), 24, false);
    HBITMAP mono = CreateBitmap(n, 2, 1, 1, nullptr);
    HeldContext monoContext(true);
    blitHeld(pattern->colourContext(), pattern->colourBitmap, 0, 0, n, 2, monoContext, mono, 0, 0, SRCCOPY);

    const struct {
        MonoInColour mono;
        int underOne[6];  // resulting index under a 1, for each backdrop
    } cases[] = {
        {MonoInColour::Default, {3, 68, 148, 214, 0, 215}},
        {MonoInColour::KeepOrClear, {43, 100, 180, 214, 40, 215}},
    };
    // One held target for every case, in both orders: its context keeps the colours of its
    // last copy, and each copy sets those it needs.
    BitmapPtr target = fromPicture(pictureOf(n, 2, [&](int x, int) { return backdrop[x]; }), 8, false);
    BitmapPtr fresh = fromPicture(pictureOf(n, 2, [&](int x, int) { return backdrop[x]; }), 8, false);
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 2; ++k) {
            const auto& c = cases[round == 0 ? k : 1 - k];
            factory.maskedBlit(fresh.get(), 0, 0, n, 2, target.get(), 0, 0);
            blitHeld(monoContext, mono, 0, 0, n, 2, target->colourContext(), target->colourBitmap, 0, 0, SRCAND,
                     c.mono);
            PixelReader read(*target);
            for (int x = 0; x < n; ++x) {
                EXPECT_EQ(read(x, 0), cubeColour(c.underOne[x])) << "backdrop " << x << " mono " << int(c.mono);
                EXPECT_EQ(read(x, 1), kBlack) << "backdrop " << x << " mono " << int(c.mono);
            }
        }
    }
    // A colour bitmap whose context took the AND colours still turns into monochrome as a
    // fresh context would: white into 1.
    blitHeld(monoContext, mono, 0, 0, n, 2, target->colourContext(), target->colourBitmap, 0, 0, SRCAND,
             MonoInColour::KeepOrClear);
    BitmapPtr whites = fromPicture(solidPicture(n, 2, kWhite), 8, false);
    factory.maskedBlit(whites.get(), 0, 0, n, 2, target.get(), 0, 0);
    blitHeld(target->colourContext(), target->colourBitmap, 0, 0, n, 2, monoContext, mono, 0, 0, SRCCOPY);
    monoContext.release();
    EXPECT_EQ(pixelsOf(mono, n, 2), std::vector<uint32_t>(size_t(n) * 2, kWhite));
    DeleteObject(mono);
}

TEST_F(BlitHeld, ANullHandleCopiesNothing) {
    BitmapPtr source = solid(4, 4, 24, kRed);
    BitmapPtr destination = solid(4, 4, 24, 0x00FF00);
    const int dcsBefore = liveDCs();
    HeldContext none(false);
    blitHeld(none, nullptr, 0, 0, 4, 4, destination->colourContext(), destination->colourBitmap, 0, 0, SRCCOPY);
    blitHeld(source->colourContext(), source->colourBitmap, 0, 0, 4, 4, none, nullptr, 0, 0, SRCCOPY);
    EXPECT_EQ(liveDCs(), dcsBefore);
    EXPECT_EQ(pixelOf(*destination, 0, 0), 0x00FF00u);
    EXPECT_EQ(pixelOf(*source, 0, 0), kRed);
}

TEST_F(BlitHeld, TellsTheDebuggerWhichContextIsMissingAndMakesItAtTheNextCopy) {
    if (!canInjectPlatformFaults()) GTEST_SKIP() << "the real system cannot be told to fail";
    BitmapPtr source = solid(4, 4, 24, kRed);
    BitmapPtr destination = solid(4, 4, 24, 0x00FF00);
    const struct {
        int failingCall;
        const char* text;
    } cases[] = {{1, "srcDC is nil"}, {2, "destDC is nil"}};
    for (const auto& c : cases) {
        source->releaseContexts();
        destination->releaseContexts();
        paint(*destination, 0, 0, 4, 4, 0x00FF00);
        destination->releaseContexts();
        host.takeDebugOutput();
        const int dcsBefore = liveDCs();
        failPlatformCall("CreateCompatibleDC", c.failingCall);
        blitHeld(source->colourContext(), source->colourBitmap, 0, 0, 4, 4, destination->colourContext(),
                 destination->colourBitmap, 0, 0, SRCCOPY);
        EXPECT_EQ(host.takeDebugOutput(), c.text);
        EXPECT_EQ(source->contextsHeld() + destination->contextsHeld(), 1) << c.text;
        EXPECT_EQ(liveDCs(), dcsBefore + 1) << "the one made is held, nothing else";
        EXPECT_EQ(pixelOf(*destination, 0, 0), 0x00FF00u) << "nothing to copy from or into";

        // The next copy makes the missing context, and copies.
        blitHeld(source->colourContext(), source->colourBitmap, 0, 0, 4, 4, destination->colourContext(),
                 destination->colourBitmap, 0, 0, SRCCOPY);
        EXPECT_EQ(host.takeDebugOutput(), "");
        EXPECT_EQ(pixelOf(*destination, 0, 0), kRed) << c.text;
    }
}

// A bitmap selected elsewhere cannot be held: nothing is copied, nothing is written, and
// the copy after it has been let go there goes through.
TEST_F(BlitHeld, ABitmapSelectedElsewhereCopiesNothingUntilItIsFree) {
    BitmapPtr source = solid(4, 4, 24, kRed);
    BitmapPtr destination = solid(4, 4, 24, 0x00FF00);
    destination->releaseContexts();
    host.takeDebugOutput();
    {
        PixelReader elsewhere(destination->colourBitmap);
        blitHeld(source->colourContext(), source->colourBitmap, 0, 0, 4, 4, destination->colourContext(),
                 destination->colourBitmap, 0, 0, SRCCOPY);
        EXPECT_FALSE(destination->colourContext().held());
        EXPECT_EQ(elsewhere(0, 0), 0x00FF00u);
    }
    blitHeld(source->colourContext(), source->colourBitmap, 0, 0, 4, 4, destination->colourContext(),
             destination->colourBitmap, 0, 0, SRCCOPY);
    EXPECT_EQ(pixelOf(*destination, 0, 0), kRed);
    EXPECT_EQ(host.takeDebugOutput(), "");
}

// Copies between held bitmaps make no context after the first: a moving sprite costs its
// blits (the platform counts the contexts it is asked for through its fault injection).
TEST_F(BlitHeld, KeptContextsAreNotMadeAgain) {
    if (!canInjectPlatformFaults()) GTEST_SKIP() << "the platform's calls are counted by our own platform only";
    BitmapPtr tiles = solid(64, 64, 24, 0x102030);
    BitmapPtr frame = solid(64, 64, 24, 0x102030);
    BitmapPtr sprite = fromPicture(pictureOf(8, 8, [](int x, int) { return x < 4 ? kWhite : kRed; }), 24, true);
    factory.maskedBlit(tiles.get(), 0, 0, 64, 64, frame.get(), 0, 0);
    factory.maskedBlit(sprite.get(), 0, 0, 8, 8, frame.get(), 0, 0);
    const int dcsBefore = liveDCs();
    EXPECT_EQ(tiles->contextsHeld() + frame->contextsHeld() + sprite->contextsHeld(), 4);
    constexpr int kFar = 1000000;
    failPlatformCall("CreateCompatibleDC", kFar);
    failPlatformCall("SelectObject", kFar);
    for (int i = 0; i < 50; ++i) {
        factory.maskedBlit(tiles.get(), i, i, 8, 8, frame.get(), i, i);          // erase
        factory.maskedBlit(sprite.get(), 0, 0, 8, 8, frame.get(), i + 1, i + 1);  // draw
    }
    EXPECT_EQ(platformFaultPending("CreateCompatibleDC"), kFar);
    EXPECT_EQ(platformFaultPending("SelectObject"), kFar);
    failPlatformCall("CreateCompatibleDC", 0);
    failPlatformCall("SelectObject", 0);
    EXPECT_EQ(liveDCs(), dcsBefore);
    EXPECT_EQ(pixelOf(*frame, 50, 50), 0x102030u) << "transparent";
    EXPECT_EQ(pixelOf(*frame, 55, 50), kRed);
}

}  // namespace
}  // namespace bitmap_test
