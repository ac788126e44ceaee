// A masked draw run as one pass leaves the pixels its two calls leave one after the other.
//
// A masked draw (the mask's SRCAND, then the colour's SRCPAINT) may run as one pass, the
// AND held back until the next call. Whatever comes after the AND, the pixels must be
// those of the calls made one after the other: each scenario runs once as it is and once
// with GdiFlush after every call, and both must leave the same pixels (so it runs under
// Wine too). Natively, random masked draws are also compared with the reference blit.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/gdi_fixture.h"
#include "platform/reference_twin.h"

using namespace platform_test;

namespace {

constexpr int kW = 40, kH = 9;

// A mask with runs of both kinds and single pixels, 1 (keep) and 0 (clear).
std::vector<int> maskPattern(int width, int height) {
    std::vector<int> m;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) m.push_back(((x / 5 + y) % 3 == 0) || (x * 7 + y) % 11 == 0 ? 1 : 0);
    return m;
}

struct Scene {
    TestBitmap dst{Depth::Rgb24, kW, kH};
    TestBitmap colour{Depth::Argb32, 24, 6};
    TestBitmap other{Depth::Rgb24, kW, kH};
    TestBitmap mask = TestBitmap::mono(24, 6, maskPattern(24, 6));
    Scene() {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                dst.setRaw(x, y, noise(x, y, 1) & 0xFFFFFF);
                other.setRaw(x, y, noise(x, y, 2) & 0xFFFFFF);
            }
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 24; ++x) colour.setRaw(x, y, noise(x, y, 3));
    }
    bool andMask(int x = 3, int y = 2) { return BitBlt(dst.dc(), x, y, 24, 6, mask.dc(), 0, 0, SRCAND) != 0; }
    bool paintColour(int x = 3, int y = 2) { return BitBlt(dst.dc(), x, y, 24, 6, colour.dc(), 0, 0, SRCPAINT) != 0; }
};

using Step = std::function<void(Scene&)>;

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

std::vector<uint32_t> play(const Scenario& s, bool flushAfterEachCall) {
    Scene scene;
    for (const Step& step : s.steps) {
        step(scene);
        if (flushAfterEachCall) GdiFlush();
    }
    return contents(scene.dst);
}

}  // namespace

TEST(BlitBatch, AMaskAndMeetsWhateverComesNextAsIfItHadRunAtOnce) {
    const Scenario scenarios[] = {
        {"the matching paint", {[](Scene& s) { s.andMask(); }, [](Scene& s) { s.paintColour(); }}},
        {"a paint one pixel off", {[](Scene& s) { s.andMask(); }, [](Scene& s) { s.paintColour(4, 2); }}},
        {"a paint clipped differently",
         {[](Scene& s) { s.andMask(20, 2); }, [](Scene& s) { s.paintColour(20, 4); }}},
        {"both clipped alike at the edges",
         {[](Scene& s) { s.andMask(-5, -2); }, [](Scene& s) { s.paintColour(-5, -2); },
          [](Scene& s) { s.andMask(30, 6); }, [](Scene& s) { s.paintColour(30, 6); }}},
        {"a pixel read", {[](Scene& s) { s.andMask(); },
                          [](Scene& s) { EXPECT_EQ(GetPixel(s.dst.dc(), 3 + 5, 2), 0u) << "an opaque mask pixel"; }}},
        {"a copy over the same place",
         {[](Scene& s) { s.andMask(); },
          [](Scene& s) { BitBlt(s.dst.dc(), 0, 0, kW, kH, s.other.dc(), 0, 0, SRCCOPY); }}},
        {"the destination painted from itself",
         {[](Scene& s) { s.andMask(); },
          [](Scene& s) { BitBlt(s.dst.dc(), 3, 2, 24, 6, s.dst.dc(), 5, 3, SRCPAINT); }}},
        {"new mask colours before the paint",
         {[](Scene& s) { s.andMask(); },
          [](Scene& s) {
              SetTextColor(s.dst.dc(), RGB(0x12, 0x34, 0x56));
              SetBkColor(s.dst.dc(), RGB(0xF0, 0x0F, 0xFF));
          },
          [](Scene& s) { s.paintColour(); }, [](Scene& s) { s.andMask(10, 1); }}},
        {"a second mask before the paint", {[](Scene& s) { s.andMask(); }, [](Scene& s) { s.andMask(6, 3); },
                                            [](Scene& s) { s.paintColour(6, 3); }}},
        {"the mask freed before the paint",
         {[](Scene& s) { s.andMask(); }, [](Scene& s) { s.mask = TestBitmap::mono(1, 1, {1}); },
          [](Scene& s) { s.paintColour(); }}},
        {"a direct write after GdiFlush",
         {[](Scene& s) { s.andMask(); },
          [](Scene& s) {
              GdiFlush();
              s.dst.setRaw(4, 2, 0x00ABCDEF);
          },
          [](Scene& s) { s.paintColour(); }}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(play(s, false), play(s, true));
    }
}

TEST(BlitBatch, TheMatchingPaintGivesMaskThenColour) {
    Scene s;
    const std::vector<uint32_t> before = contents(s.dst);
    ASSERT_TRUE(s.andMask());
    ASSERT_TRUE(s.paintColour());
    const std::vector<int> mask = maskPattern(24, 6);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            uint32_t expected = before[size_t(y * kW + x)];
            const int u = x - 3, v = y - 2;
            if (u >= 0 && u < 24 && v >= 0 && v < 6) {
                if (mask[size_t(v * 24 + u)] == 0) expected = 0;
                expected |= s.colour.raw(u, v) & 0xFFFFFF;
            }
            ASSERT_EQ(s.dst.raw(x, y), expected) << "at " << x << ", " << y;
        }
    }
}

#if !defined(_WIN32)
// Masked draws of random sizes, positions (partly outside) and mask offsets at every
// colour depth pair, with the usual and with unusual mask colours, against the reference
// blit, which runs each call on its own.
TEST(BlitBatch, RandomMaskedDrawsMatchTheReference) {
    std::mt19937 random(2026);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (Depth destination : kColourDepths) {
        for (Depth source : kColourDepths) {
            // The pair of a 32-bit surface, whose rows have their own vector loops, most often.
            const int rounds = source == Depth::Argb32 && destination == Depth::Rgb24 ? 150 : 12;
            for (int round = 0; round < rounds; ++round) {
                const int w = pick(1, 100), h = pick(1, 6), mw = w + pick(0, 9);
                std::vector<int> shape;
                for (int i = 0; i < mw * h; ++i) shape.push_back(pick(0, 3) == 0 ? 0 : (pick(0, 1)));
                const uint32_t seed = uint32_t(random());
                const int dx = pick(-8, 120), dy = pick(-3, 8), msx = mw - w, csx = pick(0, 5);
                const bool usualColours = round % 3 != 0;
                SCOPED_TRACE(testing::Message() << depthName(source) << " -> " << depthName(destination) << " " << w
                                                << "x" << h << " at " << dx << "," << dy << " mask x " << msx);
                std::vector<uint32_t> results[2];
                for (int reference = 0; reference < 2; ++reference) {
                    ReferenceBlits mode(reference != 0);
                    TestBitmap dst(destination, 128, 10);
                    TestBitmap colour(source, w + 5, h);
                    TestBitmap mask = TestBitmap::mono(mw, h, shape);
                    for (int y = 0; y < 10; ++y)
                        for (int x = 0; x < 128; ++x) dst.setRaw(x, y, noise(x, y, seed) & fullMask(destination));
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w + 5; ++x) colour.setRaw(x, y, noise(x, y, seed + 1) & fullMask(source));
                    if (!usualColours) {
                        SetTextColor(dst.dc(), RGB(0x40, 0x80, 0xC0));
                        SetBkColor(dst.dc(), RGB(0xFF, 0xEE, 0x0D));
                    }
                    ASSERT_TRUE(BitBlt(dst.dc(), dx, dy, w, h, mask.dc(), msx, 0, SRCAND));
                    ASSERT_TRUE(BitBlt(dst.dc(), dx, dy, w, h, colour.dc(), csx, 0, SRCPAINT));
                    results[reference] = contents(dst);
                }
                ASSERT_EQ(results[0], results[1]);
            }
        }
    }
}
#endif
