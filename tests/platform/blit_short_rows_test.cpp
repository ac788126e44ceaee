// The short-row fast paths against the reference blit. Native only: the twin is ours.
//
// Same-format SRCCOPY between two bitmaps (copied inline as 16-byte words up to 256 bytes a
// row, by memcpy beyond) and a mask's SRCAND onto 24 bits read from any bit of the mask's
// row, not only its first.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <random>

#include "platform/gdi_fixture.h"
#include "platform/reference_twin.h"

using namespace platform_test;

// Row lengths on both sides of every 16-byte step and of the 256-byte limit, at offsets
// that put the row's end anywhere in a word; the pixels just outside the rectangle, in
// the row and the rows around it, must stay as they were.
TEST(BlitShortRows, SameFormatCopyBetweenBitmapsMatchesTheReference) {
    std::mt19937 random(5);
    for (Depth depth : kColourDepths) {
        const int bytes = fullMask(depth) == 0xFFu ? 1 : fullMask(depth) == 0xFFFFu ? 2 : fullMask(depth) == 0xFFFFFFu ? 3 : 4;
        const int dstWidth = 300 / bytes + 12, srcWidth = dstWidth;
        std::vector<uint32_t> background, pixels;
        for (int i = 0; i < dstWidth * 6; ++i) background.push_back(random() & fullMask(depth));
        for (int i = 0; i < srcWidth * 6; ++i) pixels.push_back(random() & fullMask(depth));
        for (int width : {1, 5, 6, 10, 11, 16, 21, 22, 32, 33, 43, 64, 85, 86, 100 / bytes, 256 / bytes,
                          256 / bytes + 1, 300 / bytes}) {
            for (int dx : {0, 1, 3, 7}) {
                const int sx = (dx * 5 + width) % 4;
                SCOPED_TRACE(testing::Message() << depthName(depth) << " width " << width << " dx " << dx << " sx " << sx);
                std::vector<uint32_t> results[2];
                for (int reference = 0; reference < 2; ++reference) {
                    ReferenceBlits mode(reference != 0);
                    TestBitmap dst(depth, dstWidth, 6, reference == 0);  // bottom-up in one run
                    TestBitmap src(depth, srcWidth, 6);
                    for (int y = 0; y < 6; ++y)
                        for (int x = 0; x < dstWidth; ++x) {
                            dst.setRaw(x, y, background[size_t(y * dstWidth + x)]);
                            src.setRaw(x, y, pixels[size_t(y * srcWidth + x)]);
                        }
                    ASSERT_TRUE(BitBlt(dst.dc(), dx, 1, width, 4, src.dc(), sx, 2, SRCCOPY));
                    results[reference] = contents(dst);
                }
                ASSERT_EQ(results[0], results[1]);
            }
        }
    }
}

// Masks read from bit 0 to bit 9 of their rows (a sprite sheet's later frames), both
// with the usual colours (white keeps, black clears) and with others, which take the
// general path.
TEST(BlitShortRows, MaskAndOnto24BitsFromAnyBitMatchesTheReference) {
    std::mt19937 random(11);
    const int maskWidth = 90, height = 4;
    std::vector<int> shape;
    for (int i = 0; i < maskWidth * height; ++i) shape.push_back(random() % 3 == 0 ? 0 : 1);
    std::vector<uint32_t> background;
    for (int i = 0; i < 100 * 6; ++i) background.push_back(random() & 0xFFFFFF);
    const COLORREF colours[][2] = {{RGB(255, 255, 255), RGB(0, 0, 0)}, {RGB(200, 100, 255), RGB(0, 40, 0)}};
    for (const auto& colour : colours) {
        for (int width : {7, 8, 9, 16, 24, 31, 32, 33, 64, 70}) {
            for (int sx = 0; sx <= 9; ++sx) {
                SCOPED_TRACE(testing::Message() << "width " << width << " sx " << sx << " bk " << std::hex << colour[0]);
                std::vector<uint32_t> results[2];
                for (int reference = 0; reference < 2; ++reference) {
                    ReferenceBlits mode(reference != 0);
                    TestBitmap dst(Depth::Rgb24, 100, 6);
                    for (int y = 0; y < 6; ++y)
                        for (int x = 0; x < 100; ++x) dst.setRaw(x, y, background[size_t(y * 100 + x)]);
                    TestBitmap mask = TestBitmap::mono(maskWidth, height, shape);
                    SetBkColor(dst.dc(), colour[0]);
                    SetTextColor(dst.dc(), colour[1]);
                    ASSERT_TRUE(BitBlt(dst.dc(), 3 + sx % 5, 1, width, height, mask.dc(), sx, 0, SRCAND));
                    results[reference] = contents(dst);
                }
                ASSERT_EQ(results[0], results[1]);
            }
        }
    }
}

#endif
