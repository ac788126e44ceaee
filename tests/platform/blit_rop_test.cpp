// BitBlt raster operations: raw values, the alpha byte and the module's two sequences.
//
// Raw destination values combined with the converted source, the alpha byte, and the two
// sequences the module builds on (masked drawing, sprite preparation).
#include <gtest/gtest.h>

#include "platform/gdi_fixture.h"

using namespace platform_test;

namespace {

// Checks raster operations against fixed raw values, first on single pixels and then on whole
// rows. The single-pixel tests describe one blit in a PixelBlit and compare what run() gives,
// separating the plain bit operation, the conversion before it and the fate of the alpha byte. The
// row tests chain several blits, where each one depends on the pixels the one before it left, and
// compare the final raw values. Expected values are raw pixels, so bits that do not show as
// colour, such as bit 15 of a 555 pixel, count as well.
constexpr DWORD kRops[] = {SRCCOPY, SRCAND, SRCPAINT, NOTSRCCOPY};

}  // namespace

// Source and destination share a depth, so no conversion hides the bit operation. For 0x5A and
// 0x3C, AND gives 0x18, OR gives 0x7E and the inverted source is 0xA5. Mono has only two values,
// so its four rows list each combination of source and destination.
TEST(BlitRop, EachOperationGivesItsOwnResultOnRawValues) {
    // Source 0x5A.. and destination 0x3C.. overlap in part, so the four results differ.
    struct Case {
        Depth depth;
        uint32_t source, destination;
        uint32_t expected[4];  // SRCCOPY, SRCAND, SRCPAINT, NOTSRCCOPY
    } cases[] = {
        {Depth::Cube8, 0x5A, 0x3C, {0x5A, 0x18, 0x7E, 0xA5}},
        {Depth::Rgb555, 0x5A5A, 0x3C3C, {0x5A5A, 0x1818, 0x7E7E, 0xA5A5}},
        {Depth::Rgb24, 0x5A5A5A, 0x3C3C3C, {0x5A5A5A, 0x181818, 0x7E7E7E, 0xA5A5A5}},
        {Depth::Argb32, 0x5A5A5A5A, 0x3C3C3C3C, {0x5A5A5A5A, 0x18181818, 0x7E7E7E7E, 0xA5A5A5A5}},
        {Depth::Mono, 0, 0, {0, 0, 0, 1}},
        {Depth::Mono, 0, 1, {0, 0, 1, 1}},
        {Depth::Mono, 1, 0, {1, 0, 1, 0}},
        {Depth::Mono, 1, 1, {1, 1, 1, 0}},
    };
    for (const Case& c : cases)
        for (int r = 0; r < 4; ++r) {
            // The column r of expected belongs to kRops[r], so the two orders must change
            // together.
            PixelBlit b{c.depth, c.depth, c.source, c.destination, kRops[r]};
            EXPECT_EQ(b.run(), c.expected[r]) << depthName(c.depth) << " rop " << std::hex << kRops[r];
        }
}

// The source is converted first and only then combined, inversion included. Index 43 is 36 + 6 + 1
// in the colour cube, a grey of 0x33 per channel; five bits of that are 6, hence 0x18C6 in 555.
// Going the other way, 0x4210 holds 16 per channel, which widens to 0x84, and 0x84 | 0x0F is 0x8F.
TEST(BlitRop, CombineAfterConvertingIntoTheDestinationFormat) {
    struct Case {
        Depth from, to;
        uint32_t source, destination;
        DWORD rop;
        uint32_t expected;
    } cases[] = {
        {Depth::Cube8, Depth::Cube8, 43, 100, SRCAND, 43 & 100},        // indices, not colours
        {Depth::Cube8, Depth::Rgb555, 43, 0x7FFF, SRCAND, 0x18C6},
        {Depth::Rgb24, Depth::Cube8, 0xFFFFFF, 0, NOTSRCCOPY, 40},       // 255 - 215
        {Depth::Rgb24, Depth::Rgb555, 0x000000, 0, NOTSRCCOPY, 0xFFFF},  // bit 15 too
        {Depth::Rgb24, Depth::Rgb555, 0xFFFFFF, 0, NOTSRCCOPY, 0x8000},
        {Depth::Cube8, Depth::Argb32, 0, 0, NOTSRCCOPY, 0xFFFFFFFF},     // alpha byte too
        {Depth::Cube8, Depth::Argb32, 215, 0, NOTSRCCOPY, 0xFF000000},
        {Depth::Rgb555, Depth::Rgb24, 0x4210, 0x0F0F0F, SRCPAINT, 0x8F8F8F},
        {Depth::Argb32, Depth::Rgb24, 0xFF00FF00, 0x0000FF, SRCPAINT, 0x00FFFF},
        {Depth::Mono, Depth::Cube8, 1, 100, SRCAND, 100 & 215},
        {Depth::Cube8, Depth::Mono, 215, 0, SRCPAINT, 1},
        {Depth::Cube8, Depth::Mono, 43, 1, SRCAND, 0},
    };
    for (const Case& c : cases) {
        PixelBlit b{c.from, c.to, c.source, c.destination, c.rop};
        EXPECT_EQ(b.run(), c.expected) << depthName(c.from) << " " << std::hex << c.source << " -> " << depthName(c.to)
                                       << " " << c.destination << " rop " << c.rop;
    }
}

// Sources without alpha convert to alpha 00: a copy therefore clears the destination's AA, OR
// leaves it and AND clears it. A 32-bit source brings its own FF, which a copy stores, OR turns
// into FF and AND reduces to the destination's AA.
TEST(BlitRop, AlphaByteOfAThirtyTwoBitDestination) {
    struct Case {
        Depth from;
        uint32_t source;
        uint32_t copy;   // onto anything
        uint32_t paint;  // onto AA000000
        uint32_t andOn;  // onto AAFFFFFF
    } cases[] = {
        {Depth::Mono, 1, 0x00FFFFFF, 0xAAFFFFFF, 0x00FFFFFF},
        {Depth::Cube8, 129, 0x00999999, 0xAA999999, 0x00999999},
        {Depth::Rgb555, 0x4210, 0x00848484, 0xAA848484, 0x00848484},
        {Depth::Rgb24, 0x808080, 0x00808080, 0xAA808080, 0x00808080},
        {Depth::Argb32, 0xFF808080, 0xFF808080, 0xFF808080, 0xAA808080},
    };
    for (const Case& c : cases) {
        // The destination bits 0xAA123456 must leave no trace in a copy.
        EXPECT_EQ((PixelBlit{c.from, Depth::Argb32, c.source, 0xAA123456, SRCCOPY}.run()), c.copy) << depthName(c.from);
        EXPECT_EQ((PixelBlit{c.from, Depth::Argb32, c.source, 0xAA000000, SRCPAINT}.run()), c.paint) << depthName(c.from);
        EXPECT_EQ((PixelBlit{c.from, Depth::Argb32, c.source, 0xAAFFFFFF, SRCAND}.run()), c.andOn) << depthName(c.from);
    }
}

namespace {

// Draws a sprite through a mask onto a frame row: the mask (SRCAND) then the sprite
// (SRCPAINT), with the frame DC's colours as given. Frame pixel 2i is under a transparent
// mask pixel (sprite black there), 2i+1 under an opaque one (sprite pixel `sprite`).
std::vector<uint32_t> maskedDraw(Depth frameDepth, const std::vector<uint32_t>& frame, Depth spriteDepth,
                                 uint32_t sprite, COLORREF text, COLORREF bk) {
    // Each frame value fills two neighbouring pixels, one under a transparent mask pixel and one
    // under an opaque one.
    int n = int(frame.size()) * 2;
    TestBitmap target(frameDepth, n, 1);
    std::vector<int> maskBits(static_cast<size_t>(n));
    TestBitmap colour(spriteDepth, n, 1);
    for (int i = 0; i < n; ++i) {
        target.setRaw(i, 0, frame[size_t(i / 2)]);
        maskBits[size_t(i)] = i % 2 == 0;
        // Transparent pixels are not written here. SRCPAINT ORs the sprite in, so any set bit
        // there would show up in the frame.
        if (i % 2) colour.setRaw(i, 0, sprite);
    }
    TestBitmap mask = TestBitmap::mono(n, 1, maskBits);
    // The colours go on the destination DC because a mono source takes its two colours from there:
    // mask 0 becomes the text colour, mask 1 the bk colour.
    SetTextColor(target.dc(), text);
    SetBkColor(target.dc(), bk);
    // The mask must come first. It clears the opaque pixels so that the OR can put the sprite into
    // them; in the other order the AND would wipe out the sprite just drawn.
    BitBlt(target.dc(), 0, 0, n, 1, mask.dc(), 0, 0, SRCAND);
    BitBlt(target.dc(), 0, 0, n, 1, colour.dc(), 0, 0, SRCPAINT);
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(target.raw(i, 0));
    return out;
}

// Values a and b with opaque o give a, o, b, o, the pixel order that maskedDraw returns.
std::vector<uint32_t> interleave(const std::vector<uint32_t>& transparent, uint32_t opaque) {
    std::vector<uint32_t> out;
    for (uint32_t t : transparent) {
        out.push_back(t);
        out.push_back(opaque);
    }
    return out;
}

}  // namespace

TEST(BlitRop, MaskedDrawingThroughAMonoMask) {
    const COLORREF kDefaultText = RGB(0, 0, 0), kDefaultBk = RGB(255, 255, 255);
    const std::vector<uint32_t> frame8 = {0, 43, 100, 129, 180, 214, 215, 216, 255};
    // With default colours the transparent pixels are ANDed with white in the frame's format. At 8
    // bits that is index 215, so 43 becomes 43 & 215 = 3; at 555 it is 0x7FFF, so 0x9234 loses bit
    // 15. DIBINDEX(255) gives raw 255 at 8 bits and keeps each index whole, but gives 0 at the
    // deeper formats, which blackens the transparent pixels.
    struct Case {
        const char* name;
        Depth frame;
        std::vector<uint32_t> before;
        Depth spriteDepth;
        uint32_t sprite;
        COLORREF text, bk;
        std::vector<uint32_t> transparentAfter;
        uint32_t opaqueAfter;
    } cases[] = {
        {"8 default", Depth::Cube8, frame8, Depth::Cube8, 100, kDefaultText, kDefaultBk,
         {0, 3, 68, 129, 148, 214, 215, 208, 215}, 100},
        {"8 DIBINDEX", Depth::Cube8, frame8, Depth::Cube8, 100, DIBINDEX(0), DIBINDEX(255), frame8, 100},
        {"555 default", Depth::Rgb555, {0x9234, 0x1234, 0x7FFF}, Depth::Rgb555, 0x03E0, kDefaultText, kDefaultBk,
         {0x1234, 0x1234, 0x7FFF}, 0x03E0},
        {"555 DIBINDEX", Depth::Rgb555, {0x1234, 0x7FFF}, Depth::Rgb555, 0x03E0, DIBINDEX(0), DIBINDEX(255),
         {0, 0}, 0x03E0},
        {"24 default", Depth::Rgb24, {0x123456, 0xFFFFFF, 0x000001}, Depth::Rgb24, 0x00FF00, kDefaultText, kDefaultBk,
         {0x123456, 0xFFFFFF, 0x000001}, 0x00FF00},
        {"24 DIBINDEX", Depth::Rgb24, {0x123456}, Depth::Rgb24, 0x00FF00, DIBINDEX(0), DIBINDEX(255), {0}, 0x00FF00},
        {"32 default", Depth::Argb32, {0xAA123456, 0x00FFFFFF}, Depth::Argb32, 0xFF00FF00, kDefaultText, kDefaultBk,
         {0x00123456, 0x00FFFFFF}, 0xFF00FF00},
        {"32 DIBINDEX", Depth::Argb32, {0xAA123456}, Depth::Argb32, 0x0000FF00, DIBINDEX(0), DIBINDEX(255), {0},
         0x0000FF00},
        {"24 frame, 32 sprite", Depth::Rgb24, {0x123456}, Depth::Argb32, 0xFF00FF00, kDefaultText, kDefaultBk,
         {0x123456}, 0x00FF00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskedDraw(c.frame, c.before, c.spriteDepth, c.sprite, c.text, c.bk),
                  interleave(c.transparentAfter, c.opaqueAfter))
            << c.name;
}

TEST(BlitRop, SpritePreparationWithDefaultDCs) {
    // T = C -> mono NOTSRCCOPY, M = C -> mono SRCCOPY, then C = C SRCAND T.
    struct Case {
        Depth depth;
        std::vector<uint32_t> before;
        // A pixel gets 1 only where it equals the white background. Index 255 and the 32-bit value
        // 0xFFFFFFFF give 0: for the latter the alpha byte counts in the match.
        std::vector<uint32_t> mask;
        std::vector<uint32_t> after;
    } cases[] = {
        {Depth::Cube8, {215, 214, 0, 43, 100, 129, 180, 216, 255}, {1, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 214, 0, 3, 68, 129, 148, 208, 215}},
        {Depth::Rgb555, {0x7FFF, 0x7BDE, 0x0000, 0x7C00, 0x2A55}, {1, 0, 0, 0, 0},
         {0x0000, 0x7BDE, 0x0000, 0x7C00, 0x2A55}},
        {Depth::Rgb24, {0xFFFFFF, 0xFEFEFE, 0x000000, 0xFF0000, 0x5A3C96}, {1, 0, 0, 0, 0},
         {0x000000, 0xFEFEFE, 0x000000, 0xFF0000, 0x5A3C96}},
        {Depth::Argb32, {0x00FFFFFF, 0xFFFFFFFF, 0x00FEFEFE, 0, 0x005A3C96, 0xAA5A3C96}, {1, 0, 0, 0, 0, 0},
         {0, 0x00FFFFFF, 0x00FEFEFE, 0, 0x005A3C96, 0x005A3C96}},
    };
    for (const Case& c : cases) {
        int n = int(c.before.size());
        TestBitmap image(c.depth, n, 1);
        for (int i = 0; i < n; ++i) image.setRaw(i, 0, c.before[size_t(i)]);
        TestBitmap temporary(Depth::Mono, n, 1), mask(Depth::Mono, n, 1);
        BitBlt(temporary.dc(), 0, 0, n, 1, image.dc(), 0, 0, NOTSRCCOPY);
        // The mask has to be taken before the AND below, which turns the white pixels it looks for
        // into 0.
        BitBlt(mask.dc(), 0, 0, n, 1, image.dc(), 0, 0, SRCCOPY);
        // The temporary is 0 at white pixels, which become the black text colour and clear the
        // image there. Elsewhere its 1 becomes white, and the AND with it still alters raw values:
        // index 180 becomes 180 & 215 = 148, and 0xAA5A3C96 loses its alpha.
        BitBlt(image.dc(), 0, 0, n, 1, temporary.dc(), 0, 0, SRCAND);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(mask.raw(i, 0), c.mask[size_t(i)]) << depthName(c.depth) << " pixel " << i;
            // The same comparison with the result inverted, so the two mono bitmaps are exact
            // complements.
            EXPECT_EQ(temporary.raw(i, 0), 1 - c.mask[size_t(i)]) << depthName(c.depth) << " pixel " << i;
            EXPECT_EQ(image.raw(i, 0), c.after[size_t(i)]) << depthName(c.depth) << " pixel " << i;
        }
    }
}

