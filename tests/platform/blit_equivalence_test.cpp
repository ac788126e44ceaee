// The fast blit against its plain reference twin on random inputs. Native only: the twin is ours.
//
// Every format pair, raster operation, DC colour kind and rectangle shape (inside, partly
// outside, empty, negative, overlapping within one bitmap).
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <random>

#include "platform/gdi_fixture.h"
#include "platform/reference_twin.h"

using namespace platform_test;

namespace {

// Draws bitmap descriptions and blit arguments at random from a fixed seed, carries out each blit
// twice and demands the same destination contents both times. The generator settles the random
// choices of an iteration before its two runs start, and each run rebuilds its bitmaps from the
// same recipes, so that only the blit mode differs between them. The comparison shows agreement
// with the twin, not correct colours: an error that both share would pass.
constexpr DWORD kRops[] = {SRCCOPY, SRCAND, SRCPAINT, NOTSRCCOPY};

// A bitmap description that can be made twice with identical contents.
struct Recipe {
    Depth depth;
    int width, height;
    bool bottomUp;
    bool cube;
    ColourTable256 table;
    // Raw values in the bitmap's own depth, width * height of them, row after row from y = 0;
    // make() indexes them as y * width + x.
    std::vector<uint32_t> pixels;
    COLORREF text, bk;

    // A mono bitmap is built straight from its bits and ignores bottomUp, cube and table. The
    // other depths are given the table only when cube is false.
    TestBitmap make() const {
        TestBitmap b = depth == Depth::Mono ? TestBitmap::mono(width, height, monoBits())
                                            : TestBitmap(depth, width, height, bottomUp, cube ? nullptr : &table);
        if (depth != Depth::Mono)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) b.setRaw(x, y, pixels[size_t(y * width + x)]);
        SetTextColor(b.dc(), text);
        SetBkColor(b.dc(), bk);
        return b;
    }

    std::vector<int> monoBits() const { return std::vector<int>(pixels.begin(), pixels.end()); }
};

class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    uint32_t bits() { return uint32_t(rng_()); }
    bool chance(int percent) { return range(0, 99) < percent; }

    Recipe recipe() {
        Recipe s;
        s.depth = kAllDepths[range(0, 4)];
        s.width = chance(70) ? range(1, 40) : range(41, 140);
        s.height = range(1, 6);
        s.bottomUp = chance(30);
        s.cube = chance(70);
        s.table = cubeColours();
        // Copying an entry from a random place in the table gives several indices the same colour,
        // so lookups from colour to index meet ties.
        if (!s.cube)
            for (RGBQUAD& e : s.table.entries) e = chance(20) ? s.table.entries[range(0, 255)] : randomQuad();
        // Few distinct values, so that bk colours match and AND/OR results vary.
        std::vector<uint32_t> palette;
        for (int i = 0; i < 4; ++i) palette.push_back(randomRaw(s.depth));
        for (int i = 0; i < s.width * s.height; ++i)
            s.pixels.push_back(chance(50) ? palette[size_t(range(0, 3))] : randomRaw(s.depth));
        s.text = colour(s, palette);
        s.bk = colour(s, palette);
        return s;
    }

    // For size 10 this is mostly 0 to 10, where 10 is already one past the last pixel, and
    // otherwise -14 to 24.
    int coordinate(int size) { return chance(70) ? range(0, size) : range(-size - 4, 2 * size + 4); }
    // For size 10 this is mostly 1 to 12, otherwise 0 to 28. The sign is then flipped in 15 of 100
    // cases, so empty and negative extents both occur.
    int extent(int size) {
        int e = chance(75) ? range(1, size + 2) : range(0, 2 * size + 8);
        return chance(15) ? -e : e;
    }

private:
    RGBQUAD randomQuad() { return RGBQUAD{BYTE(bits()), BYTE(bits()), BYTE(bits()), 0}; }

    uint32_t randomRaw(Depth d) {
        uint32_t v = bits();
        if (d == Depth::Argb32 && chance(50)) v &= 0x00FFFFFF;  // alpha 00 as most pixels have
        // Favours indices 0 to 215; the other draws still cover the whole byte, 216 to 255
        // included.
        if (d == Depth::Cube8 && chance(60)) v = uint32_t(range(0, 215));
        return v & fullMask(d);
    }

    // RGB (often a pixel's own colour), DIBINDEX, PALETTEINDEX or an odd high byte.
    COLORREF colour(const Recipe& s, const std::vector<uint32_t>& palette) {
        switch (range(0, 7)) {
            // Indices up to 300 also run past the 256 entries of a colour table.
            case 0: return DIBINDEX(range(0, 300));
            case 1: return PALETTEINDEX(range(0, 25));
            case 2: return bits() | 0x01000000;
            case 3: return RGB(range(0, 255), range(0, 255), range(0, 255));
            case 4: return RGB(255, 255, 255);
            case 5: return RGB(0, 0, 0);
            default: {
                uint32_t raw = palette[size_t(range(0, 3))];
                // GetPixel on a bitmap made from the recipe turns a raw palette value into the
                // COLORREF of that pixel, so the DC colour often equals one that is really in the
                // picture.
                TestBitmap probe = s.make();
                for (int y = 0; y < s.height; ++y)
                    for (int x = 0; x < s.width; ++x)
                        if (s.pixels[size_t(y * s.width + x)] == raw) return GetPixel(probe.dc(), x, y);
                // Reached when no pixel received the chosen palette value, which is certain to be
                // possible in a bitmap with fewer than four pixels.
                return RGB(255, 255, 255);
            }
        }
    }

    std::mt19937 rng_;
};

}  // namespace

TEST(BlitEquivalence, FastMatchesReferenceOnRandomBlits) {
    Generator g(20240601);
    for (int iteration = 0; iteration < 4000; ++iteration) {
        const bool oneBitmap = g.chance(15);
        // With one bitmap no second recipe is drawn; the copy only supplies the size for sx and sy
        // and the text of the failure message.
        Recipe dstRecipe = g.recipe(), srcRecipe = oneBitmap ? dstRecipe : g.recipe();
        const int x = g.coordinate(dstRecipe.width), y = g.coordinate(dstRecipe.height);
        const int w = g.extent(dstRecipe.width), h = g.extent(dstRecipe.height);
        const int sx = g.coordinate(srcRecipe.width), sy = g.coordinate(srcRecipe.height);
        const DWORD rop = kRops[g.range(0, 3)];

        std::vector<uint32_t> results[2];
        for (int reference = 0; reference < 2; ++reference) {
            ReferenceBlits mode(reference != 0);
            TestBitmap dst = dstRecipe.make();
            if (oneBitmap) {
                // Source and destination are the same DC, so the rectangles may overlap and the
                // blit must not read pixels it has already overwritten.
                EXPECT_TRUE(BitBlt(dst.dc(), x, y, w, h, dst.dc(), sx, sy, rop));
            } else {
                TestBitmap src = srcRecipe.make();
                EXPECT_TRUE(BitBlt(dst.dc(), x, y, w, h, src.dc(), sx, sy, rop));
            }
            results[reference] = contents(dst);
        }
        // The first mismatch ends the test, and the message holds the case. Values after std::hex,
        // the DC colours included, print in hexadecimal.
        ASSERT_EQ(results[0], results[1])
            << "iteration " << iteration << ": " << depthName(srcRecipe.depth) << (srcRecipe.cube ? "" : " (table)") << " "
            << srcRecipe.width << "x" << srcRecipe.height << " -> " << depthName(dstRecipe.depth)
            << (dstRecipe.cube ? "" : " (table)") << " " << dstRecipe.width << "x" << dstRecipe.height << (oneBitmap ? " same" : "")
            << " blit " << x << "," << y << " " << w << "x" << h << " from " << sx << "," << sy << " rop " << std::hex
            << rop << " src bk " << srcRecipe.bk << " dst text " << dstRecipe.text << " bk " << dstRecipe.bk;
    }
}

#endif
