// Tests of a picture's lines and ovals: exactly the pixels of each shape that fall on it.
//
// Lines and ovals on a picture's pixels: exactly the pixels of the whole shape that fall on
// the picture, whether its ends and corners lie on it, beside it or at the ends of the
// 32-bit range.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "runner/draw/canvas.h"

namespace {

constexpr int kW = 16, kH = 12;
constexpr uint32_t kInk = 0x123456;

using Pixels = std::vector<uint32_t>;

Pixels drawn(void (*draw)(runner::Canvas&)) {
    Pixels p(kW * kH, 0xFFFFFF);
    runner::Canvas c(p.data(), kW, kH);
    draw(c);
    return p;
}

// The plain loop: every pixel of the line in turn, those on the picture kept.
Pixels bresenham(int x0, int y0, int x1, int y1) {
    Pixels p(kW * kH, 0xFFFFFF);
    int x = x0, y = y0;
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        if (x >= 0 && x < kW && y >= 0 && y < kH) p[size_t(y) * kW + x] = kInk;
        if (x == x1 && y == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    return p;
}

TEST(Canvas, LinesAreThePlainLoopsPixelsWhereverTheirEndsLie) {
    int differing = 0;
    for (int x0 = -5; x0 <= kW + 4; ++x0)
        for (int y0 = -5; y0 <= kH + 4; ++y0)
            for (int x1 = -5; x1 <= kW + 4; ++x1)
                for (int y1 = -5; y1 <= kH + 4; ++y1) {
                    Pixels p(kW * kH, 0xFFFFFF);
                    runner::Canvas(p.data(), kW, kH).line(x0, y0, x1, y1, kInk);
                    if (p != bresenham(x0, y0, x1, y1) && ++differing <= 5) {
                        ADD_FAILURE() << "line (" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
                    }
                }
    EXPECT_EQ(differing, 0);
}

// Ends billions of pixels away: the line's pixels on the picture, as its slope puts them.
TEST(Canvas, LinesWithFarEnds) {
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        bool (*on)(int x, int y);  // the pixels the line leaves on the picture
    };
    const Case cases[] = {
        {"down to the lowest row", 5, 5, 5, INT_MIN, [](int x, int y) { return x == 5 && y <= 5; }},
        {"corner to corner of the range", INT_MIN, INT_MIN, INT_MAX, INT_MAX, [](int x, int y) { return x == y; }},
        {"across the whole range", INT_MIN, 3, INT_MAX, 3, [](int, int y) { return y == 3; }},
        {"one row over the whole range", 0, 0, INT_MAX, 1, [](int, int y) { return y == 0; }},
        {"backwards", INT_MAX, 7, 2, 7, [](int x, int y) { return y == 7 && x >= 2; }},
    };
    for (const Case& c : cases) {
        Pixels p(kW * kH, 0xFFFFFF);
        runner::Canvas(p.data(), kW, kH).line(c.x0, c.y0, c.x1, c.y1, kInk);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                EXPECT_EQ(p[size_t(y) * kW + x] == kInk, c.on(x, y)) << c.name << " at " << x << ", " << y;
    }
}

// Ovals of the largest sizes: the picture at the middle of one is all inside it, the
// picture at the corner of one's rectangle all outside.
TEST(Canvas, OvalsOfTheLargestSizes) {
    const Pixels middle = drawn([](runner::Canvas& c) { c.fillOval(-(1 << 30), -(1 << 30), INT_MAX, INT_MAX, kInk); });
    EXPECT_EQ(middle, Pixels(kW * kH, kInk));
    const Pixels corner = drawn([](runner::Canvas& c) { c.fillOval(0, 0, INT_MAX, INT_MAX, kInk); });
    EXPECT_EQ(corner, Pixels(kW * kH, 0xFFFFFF));
}

}  // namespace
