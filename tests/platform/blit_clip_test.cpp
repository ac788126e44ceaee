// BitBlt geometry: clipping, negative extents, blits within one bitmap, packed mono rows.
//
// Clipping against both bitmaps, and packed mono rows at every bit offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi_fixture.h"

using namespace platform_test;

namespace {

// Each test fills small bitmaps with known raw values, runs BitBlt and compares the destination
// pixel by pixel with a value worked out by plain arithmetic in the test. Pixels outside the
// expected area are checked too, so a blit that writes too much fails just as one that writes too
// little. Two tests cover clipping, with this constant as the prefill that must survive outside
// the written area. The other two cover overlapping blits inside one bitmap and packed mono rows,
// where the old contents are computed and take part in SRCAND and SRCPAINT.
constexpr uint32_t kUntouched = 0x00ABCDEF;

// Gives each pixel of the 8 x 8 source its own value, so a wrong offset shows up as a wrong
// number: (2, 3) gives 0x00100033. Values stay distinct while x is below 16, and in the 8 x 8
// range none equals kUntouched.
uint32_t sourceValue(int x, int y) { return 0x00100000u + uint32_t(y) * 16 + uint32_t(x) + 1; }

// The ends are exclusive, and equal x0 and x1 mean that nothing is written. The shift is the
// blit's x - sx and y - sy; clipping narrows the rectangle but must not change the shift.
struct Region {
    int x0, y0, x1, y1;  // destination pixels written: [x0, x1) x [y0, y1)
    int shiftX, shiftY;  // destination = source + shift
};

}  // namespace

// A part cut off on one side is cut off on the other, with no scaling or moving. In the case at -3
// with source x 5, the destination leaves columns 0 to 2, but these map to source columns 8 to 10,
// past the 8-wide source, so nothing is written. A negative extent includes its start pixel: x 4
// with width -2 covers columns 3 and 4. In the last two cases x + w does not fit in 32 bits, and
// the blit must still come out empty.
TEST(BlitClip, ClippedToBothBitmapsAsAPureTranslation) {
    struct Case {
        int x, y, w, h, sx, sy;
        Region written;  // empty when x0 == x1
    } cases[] = {
        {2, 2, 3, 3, 1, 1, {2, 2, 5, 5, 1, 1}},
        {-2, -2, 4, 4, 0, 0, {0, 0, 2, 2, -2, -2}},
        {6, 6, 4, 4, 0, 0, {6, 6, 8, 8, 6, 6}},
        {0, 0, 4, 4, -2, -2, {2, 2, 4, 4, 2, 2}},
        {0, 0, 4, 4, 6, 6, {0, 0, 2, 2, -6, -6}},
        {0, 0, 12, 12, -2, -2, {2, 2, 8, 8, 2, 2}},
        {-3, 1, 6, 2, 5, 0, {0, 0, 0, 0, 0, 0}},
        {10, 10, 4, 4, 0, 0, {0, 0, 0, 0, 0, 0}},
        {-5, -5, 4, 4, 0, 0, {0, 0, 0, 0, 0, 0}},
        {0, 0, 4, 4, 10, 10, {0, 0, 0, 0, 0, 0}},
        {1, 1, 0, 4, 0, 0, {0, 0, 0, 0, 0, 0}},
        {1, 1, 4, 0, 0, 0, {0, 0, 0, 0, 0, 0}},
        {4, 4, -2, 2, 4, 4, {3, 4, 5, 6, 0, 0}},
        {4, 4, -2, -2, 4, 4, {3, 3, 5, 5, 0, 0}},
        {4, 4, 2, -2, 1, 1, {4, 3, 6, 5, 3, 3}},
        {0x7FFFFFF0, 0, 0x7FFFFFFF, 4, 0, 0, {0, 0, 0, 0, 0, 0}},
        {-0x7FFFFFFF, 0, -0x7FFFFFFF, 4, 0, 0, {0, 0, 0, 0, 0, 0}},
    };
    TestBitmap src(Depth::Argb32, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) src.setRaw(x, y, sourceValue(x, y));
    for (const Case& c : cases) {
        TestBitmap dst(Depth::Argb32, 8, 8);
        dst.fill(kUntouched);
        // An empty result still counts as success: the call must return nonzero even when clipping
        // leaves no pixel.
        EXPECT_TRUE(BitBlt(dst.dc(), c.x, c.y, c.w, c.h, src.dc(), c.sx, c.sy, SRCCOPY));
        const Region& r = c.written;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                bool written = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
                // Subtracting the shift leads back to the source pixel. With x 2 and sx 1 the
                // shift is 1, so destination column 2 expects source column 1.
                uint32_t expected = written ? sourceValue(x - r.shiftX, y - r.shiftY) : kUntouched;
                ASSERT_EQ(dst.raw(x, y), expected)
                    << "blit " << c.x << "," << c.y << " " << c.w << "x" << c.h << " from " << c.sx << "," << c.sy
                    << " at pixel " << x << "," << y;
            }
    }
}

// The bitmap is only 4 x 4 and the blit asks for 8 x 8 from -2, so just the middle 4 x 4 of the
// destination has a source. The rest must keep its prefill and not be painted in the text or
// background colour.
TEST(BlitClip, MonoSourcePartlyOutsideWritesOnlyWhatMapsIntoIt) {
    std::vector<int> checker(16);
    for (int i = 0; i < 16; ++i) checker[size_t(i)] = (i / 4 + i % 4) % 2;
    TestBitmap mono = TestBitmap::mono(4, 4, checker);
    TestBitmap dst(Depth::Argb32, 8, 8);
    dst.fill(kUntouched);
    EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 8, 8, mono.dc(), -2, -2, SRCCOPY));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            // With the fresh DC's black text and white background, bit 0 gives 0 and bit 1 gives
            // white with a zero top byte. Pixel (3, 2) reads checker entry 1, which is set, so it
            // turns white.
            uint32_t expected = !inside ? kUntouched : checker[size_t((y - 2) * 4 + x - 2)] ? 0x00FFFFFFu : 0u;
            EXPECT_EQ(dst.raw(x, y), expected) << x << "," << y;
        }
}

// Source and destination overlap, so a copy in the wrong direction would read pixels it has
// already overwritten. The shifts go both ways in x and y, including moves within the same rows,
// so no single copying order suits them all.
TEST(BlitClip, WithinOneBitmapActsAsThroughATemporary) {
    struct Shift {
        int dx, dy;
    } shifts[] = {{3, 1}, {-3, 1}, {3, -1}, {-3, -1}, {0, 2}, {5, 0}, {-5, 0}};
    const int w = 19, h = 6;
    for (Depth depth : kAllDepths)
        for (DWORD rop : {SRCCOPY, SRCAND, SRCPAINT, NOTSRCCOPY})
            for (const Shift& s : shifts) {
                // The bits a raw pixel can hold. NOTSRCCOPY needs it below as well, to cut the
                // 32-bit inverse back to the pixel's width.
                const uint32_t mask = depth == Depth::Mono     ? 1
                                      : depth == Depth::Cube8  ? 0xFF
                                      : depth == Depth::Rgb555 ? 0xFFFF
                                      : depth == Depth::Rgb24  ? 0xFFFFFF
                                                               : 0xFFFFFFFF;
                // Mixed raw values, all valid in every format.
                auto value = [&](int x, int y) {
                    uint32_t v = uint32_t(x * 7 + y * 13 + 5) * 2654435761u;
                    // The shift binds tighter than the xor, so higher bits are folded into the
                    // lower ones. Without it the mono bit would be the parity of x + y + 1, a
                    // checkerboard that a move by (3, 1) maps onto itself.
                    return (v ^ v >> 13) & mask;
                };
                std::vector<int> bits;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) bits.push_back(int(value(x, y)));
                TestBitmap b = depth == Depth::Mono ? TestBitmap::mono(w, h, bits) : TestBitmap(depth, w, h);
                if (depth != Depth::Mono)
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) b.setRaw(x, y, value(x, y));
                EXPECT_TRUE(BitBlt(b.dc(), s.dx, s.dy, w, h, b.dc(), 0, 0, rop));
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // Starts from the old destination value, which stays where the source
                        // position falls outside the bitmap. For the shift (3, 1) that is row 0
                        // and columns 0 to 2.
                        uint32_t expected = value(x, y);
                        int fx = x - s.dx, fy = y - s.dy;
                        if (fx >= 0 && fy >= 0 && fx < w && fy < h) {
                            uint32_t from = value(fx, fy);
                            expected = rop == SRCCOPY  ? from
                                       : rop == SRCAND ? expected & from
                                       : rop == SRCPAINT ? expected | from
                                                         : ~from & mask;
                        }
                        ASSERT_EQ(b.raw(x, y), expected) << depthName(depth) << " rop " << std::hex << rop << std::dec
                                                         << " shift " << s.dx << "," << s.dy << " at " << x << "," << y;
                    }
            }
}

TEST(BlitClip, MonoRowsAtEveryBitOffsetAndWidth) {
    // Widths 1..130 cross every byte, 32- and 64-bit boundary of the packed rows.
    const int W = 150;
    std::vector<int> pattern(W), before(W);
    for (int x = 0; x < W; ++x) {
        pattern[size_t(x)] = (x * 37 + x / 5) % 3 == 0;
        before[size_t(x)] = (x * 11) % 4 == 1;
    }
    TestBitmap colourSource(Depth::Argb32, W, 1);
    for (int x = 0; x < W; ++x) colourSource.setRaw(x, 0, pattern[size_t(x)] ? 0x00FFFFFF : 0x00123456);
    TestBitmap monoSource = TestBitmap::mono(W, 1, pattern);
    for (int width = 1; width <= 130; ++width)
        for (int srcX : {0, 3, 7, 9})
            for (int dstX : {0, 5, 8, 13}) {
                // colour -> mono and mono -> mono into a mono row holding `before`
                for (bool fromMono : {false, true})
                    for (DWORD rop : {SRCCOPY, NOTSRCCOPY, SRCAND}) {
                        TestBitmap dst = TestBitmap::mono(W, 1, before);
                        const TestBitmap& src = fromMono ? monoSource : colourSource;
                        BitBlt(dst.dc(), dstX, 0, width, 1, src.dc(), srcX, 0, rop);
                        for (int x = 0; x < W; ++x) {
                            int expected = before[size_t(x)];
                            if (x >= dstX && x < dstX + width) {
                                int s = pattern[size_t(x - dstX + srcX)];
                                expected = rop == SRCCOPY ? s : rop == NOTSRCCOPY ? 1 - s : expected & s;
                            }
                            ASSERT_EQ(dst.raw(x, 0), uint32_t(expected))
                                << (fromMono ? "mono" : "32") << " rop " << std::hex << rop << std::dec << " width "
                                << width << " from " << srcX << " to " << dstX << " at " << x;
                        }
                    }
                // mono -> 8 SRCAND, the mask AND
                TestBitmap dst8(Depth::Cube8, W, 1);
                dst8.fill(100);
                BitBlt(dst8.dc(), dstX, 0, width, 1, monoSource.dc(), srcX, 0, SRCAND);
                for (int x = 0; x < W; ++x) {
                    uint32_t expected = 100;
                    if (x >= dstX && x < dstX + width) expected = pattern[size_t(x - dstX + srcX)] ? 100 & 215 : 0;
                    ASSERT_EQ(dst8.raw(x, 0), expected) << "width " << width << " from " << srcX << " to " << dstX;
                }
            }
}

// Two answers of ours that Wine's GDI does not give; ours are kept, so these run natively
// only.
#if !defined(_WIN32)

// A destination extent counts from x as a 64-bit sum: x + width past 2^31 is a rectangle
// reaching far right, clipped to the bitmap as any other. Wine adds in 32 bits, the sum
// wraps negative and the blit acts as though the width were negative (here it writes
// pixel 2 alone, where a blit of that width can only mean "to the right edge").
TEST(BlitClip, AnExtentPastTwoToTheThirtyOneIsClippedNotWrapped) {
    TestBitmap white(Depth::Argb32, 8, 1);
    white.fill(0x00FFFFFF);
    for (Depth depth : {Depth::Mono, Depth::Argb32}) {
        SCOPED_TRACE(depthName(depth));
        TestBitmap dst(depth, 8, 1);
        for (int width : {0x7FFFFFFF, 0x7FFFFFFE}) {
            ASSERT_TRUE(BitBlt(dst.dc(), 2, 0, width, 1, white.dc(), 0, 0, SRCCOPY));
            for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(dst.dc(), x, 0), x < 2 ? 0u : 0xFFFFFFu) << x;
        }
    }
}

// An overlapping blit within one mono bitmap reads every source pixel before any is
// written, as though through a temporary copy, whatever the operation. Wine's mono rows,
// moved right by a pixel or two within one row of 19, come out otherwise: it reads back
// pixels it has already written (1011001110001111010 moved 2 right with SRCPAINT gives
// 1011111111101111010 there, 1011111111101111110 here, the last bits of the row wrong; a
// plain copy goes wrong there as well).
TEST(BlitClip, AnOverlappingMonoBlitReadsEachPixelBeforeItIsWritten) {
    const char* const row = "1011001110001111010";
    const int w = 19;
    std::vector<int> bits;
    for (int x = 0; x < w; ++x) bits.push_back(row[x] - '0');
    for (DWORD rop : {SRCCOPY, SRCAND, SRCPAINT, NOTSRCCOPY})
        for (int dx : {1, 2, -1, -2}) {
            TestBitmap b = TestBitmap::mono(w, 1, bits);
            ASSERT_TRUE(BitBlt(b.dc(), dx, 0, w, 1, b.dc(), 0, 0, rop));
            std::string got, expected;
            for (int x = 0; x < w; ++x) {
                int e = bits[size_t(x)];
                if (x - dx >= 0 && x - dx < w) {
                    const int from = bits[size_t(x - dx)];
                    e = rop == SRCCOPY ? from : rop == SRCAND ? e & from : rop == SRCPAINT ? e | from : 1 - from;
                }
                expected += char('0' + e);
                got += char('0' + int(b.raw(x, 0)));
            }
            EXPECT_EQ(got, expected) << "rop " << std::hex << rop << std::dec << " moved " << dx;
        }
}

#endif
