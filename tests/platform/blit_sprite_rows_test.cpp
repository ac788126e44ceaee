// The fast rows of a masked sprite draw against the reference blit. Native only: the twin is ours.
//
// On what sprites are made of: masks with long runs of transparent (1) and opaque (0)
// pixels, colour sources black where transparent, at every destination offset and widths
// across the 4-pixel groups and 8-pixel mask bytes the fast rows work in.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <random>

#include "platform/gdi_fixture.h"
#include "platform/reference_twin.h"

using namespace platform_test;

namespace {

// A disc-like shape: pixel (x, y) opaque inside an ellipse filling the width x height box.
bool inside(int x, int y, int width, int height) {
    const int u = 2 * x - width + 1, v = 2 * y - height + 1;
    return int64_t(u) * u * height * height + int64_t(v) * v * width * width <= int64_t(width) * width * height * height;
}

struct Case {
    Depth source, destination;
    DWORD rop;
};

}  // namespace

TEST(BlitSpriteRows, MaskAndColourPassesMatchTheReference) {
    const Case cases[] = {
        {Depth::Mono, Depth::Rgb24, SRCAND},      {Depth::Argb32, Depth::Rgb24, SRCPAINT},
        {Depth::Argb32, Depth::Rgb24, SRCCOPY},   {Depth::Argb32, Depth::Rgb24, SRCAND},
        {Depth::Rgb24, Depth::Argb32, SRCCOPY},   {Depth::Mono, Depth::Rgb555, SRCAND},
        {Depth::Mono, Depth::Argb32, SRCAND},     {Depth::Mono, Depth::Rgb24, SRCCOPY},
        {Depth::Mono, Depth::Rgb24, NOTSRCCOPY},  {Depth::Mono, Depth::Rgb24, SRCPAINT},
    };
    std::mt19937 random(77);
    for (const Case& c : cases) {
        for (int width = 1; width <= 70; width += (width < 20 ? 1 : 7)) {
            const int height = 5;
            SCOPED_TRACE(testing::Message() << depthName(c.source) << " -> " << depthName(c.destination) << " rop "
                                            << std::hex << c.rop << std::dec << " width " << width);
            std::vector<int> shape;
            std::vector<uint32_t> colours;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const bool opaque = inside(x, y, width, height);
                    shape.push_back(opaque ? 0 : 1);  // a mask: 1 keeps the destination
                    colours.push_back(opaque ? (random() & 0x00FFFFFF) | (random() % 4 == 0 ? 0xFF000000u : 0) : 0);
                }
            }
            std::vector<uint32_t> background;
            for (int i = 0; i < 80 * 7; ++i) background.push_back(random());
            for (int dx : {0, 1, 2, 3, 5, 7, 8, 9}) {
                std::vector<uint32_t> results[2];
                for (int reference = 0; reference < 2; ++reference) {
                    ReferenceBlits mode(reference != 0);
                    TestBitmap dst(c.destination, 80, 7);
                    const uint32_t full = c.destination == Depth::Rgb555   ? 0xFFFFu
                                          : c.destination == Depth::Rgb24 ? 0xFFFFFFu
                                                                          : 0xFFFFFFFFu;
                    for (int y = 0; y < 7; ++y)
                        for (int x = 0; x < 80; ++x) dst.setRaw(x, y, background[size_t(y * 80 + x)] & full);
                    if (c.source == Depth::Mono) {
                        TestBitmap src = TestBitmap::mono(width, height, shape);
                        SetBkColor(dst.dc(), RGB(255, 255, 255));
                        SetTextColor(dst.dc(), RGB(0, 0, 0));
                        ASSERT_TRUE(BitBlt(dst.dc(), dx, 1, width, height, src.dc(), 0, 0, c.rop));
                    } else {
                        TestBitmap src(c.source, width, height);
                        const uint32_t sourceFull = c.source == Depth::Rgb24 ? 0xFFFFFFu : 0xFFFFFFFFu;
                        for (int y = 0; y < height; ++y)
                            for (int x = 0; x < width; ++x) src.setRaw(x, y, colours[size_t(y * width + x)] & sourceFull);
                        ASSERT_TRUE(BitBlt(dst.dc(), dx, 1, width, height, src.dc(), 0, 0, c.rop));
                    }
                    results[reference] = contents(dst);
                }
                ASSERT_EQ(results[0], results[1]) << "at x " << dx;
            }
        }
    }
}

#endif
