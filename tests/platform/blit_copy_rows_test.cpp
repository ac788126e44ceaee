// SRCCOPY between two bitmaps of every width from 1 to 130 pixels (crossing each word the
// copies move) and a few long rows: within one format the raw bytes (the erase of a sprite
// from the tile buffer), and 24 bits onto 32 with alpha 00 (the presentation of the
// frame). The first test checks the pixels against those rules, so it runs under Wine
// too; natively, every instruction-set level is also compared with the reference blit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/gdi_fixture.h"
#include "platform/reference_twin.h"

using namespace platform_test;

namespace {

int bytesPerPixel(Depth d) { return d == Depth::Cube8 ? 1 : d == Depth::Rgb555 ? 2 : d == Depth::Rgb24 ? 3 : 4; }

struct Pair {
    Depth source, destination;
};
constexpr Pair kPairs[] = {{Depth::Cube8, Depth::Cube8},
                           {Depth::Rgb555, Depth::Rgb555},
                           {Depth::Rgb24, Depth::Rgb24},
                           {Depth::Argb32, Depth::Argb32},
                           {Depth::Rgb24, Depth::Argb32}};

constexpr int kWidth = 240, kHeight = 4;

// Widths 1 to 130, then long rows, the last clipped by both bitmaps.
std::vector<int> widths() {
    std::vector<int> w;
    for (int i = 1; i <= 130; ++i) w.push_back(i);
    for (int i : {160, 171, 200, 233, 241}) w.push_back(i);
    return w;
}

// Two bitmaps of the pair with random contents, made again alike for each copy.
struct Scene {
    Scene(Pair pair, uint32_t seed) : pair(pair), seed(seed) {}

    TestBitmap bitmap(Depth d, uint32_t salt, const ColourTable256* table = nullptr) const {
        TestBitmap b(d, kWidth, kHeight, false, table);
        std::mt19937 random(seed + salt);
        GdiFlush();
        for (int y = 0; y < kHeight; ++y)
            for (int i = 0; i < kWidth * bytesPerPixel(d); ++i) b.bits()[ptrdiff_t(y) * b.stride() + i] = uint8_t(random());
        return b;
    }

    Pair pair;
    uint32_t seed;
};

}  // namespace

TEST(BlitCopyRows, CopiesGiveTheSourceInTheDestinationsFormat) {
    for (const Pair& pair : kPairs) {
        const Scene scene(pair, 4077);
        for (int width : widths()) {
            const int dx = width % 5, sx = (width * 3) % 7, dy = width % 3 - 1;  // some rows above the top
            SCOPED_TRACE(testing::Message() << depthName(pair.source) << " -> " << depthName(pair.destination)
                                            << ", width " << width << " at " << dx << ", " << dy << " from " << sx);
            TestBitmap dst = scene.bitmap(pair.destination, 1), src = scene.bitmap(pair.source, 2);
            const std::vector<uint32_t> before = contents(dst), from = contents(src);
            ASSERT_TRUE(BitBlt(dst.dc(), dx, dy, width, 3, src.dc(), sx, 1, SRCCOPY));
            std::vector<uint32_t> expected = before;
            // A 24-bit pixel 0xRRGGBB onto 32 bits is 0x00RRGGBB: the same raw value.
            for (int y = std::max(dy, 0); y < dy + 3; ++y)
                for (int x = dx; x < std::min(dx + width, kWidth); ++x) {
                    const int fx = sx + x - dx, fy = 1 + y - dy;
                    if (fx < kWidth) expected[size_t(y * kWidth + x)] = from[size_t(fy * kWidth + fx)];
                }
            ASSERT_EQ(contents(dst), expected);
        }
    }
}

#if !defined(_WIN32)
// Every level against the reference blit, also for 8 bits between different colour tables
// (which the copies leave to the rows that map colours). The rows are the bitmaps' last,
// so that a read past a row's end is past the bitmap's memory too.
TEST(BlitCopyRows, EveryInstructionSetLevelMatchesTheReference) {
    ColourTable256 otherTable = cubeColours();
    for (int i = 0; i < 256; ++i) otherTable.entries[i].rgbGreen = BYTE(i);
    for (InstructionSets level : runnableInstructionSets()) {
        InstructionSetsLimit limit(level);
        for (int p = 0; p <= int(std::size(kPairs)); ++p) {
            const bool otherTableRound = p == int(std::size(kPairs));
            const Pair pair = otherTableRound ? kPairs[0] : kPairs[p];
            const Scene scene(pair, 9001 + uint32_t(p));
            for (int width : widths()) {
                // At the left, partly left of the destination, and from the source's right
                // edge into the destination's.
                for (int dx : {width % 4, -(width % 3), kWidth - width}) {
                    const int sx = dx == kWidth - width ? dx : (width * 7 + dx) % 5;
                    SCOPED_TRACE(testing::Message() << instructionSetsName(level) << ": " << depthName(pair.source)
                                                    << (otherTableRound ? " (other table)" : "") << " -> "
                                                    << depthName(pair.destination) << ", width " << width << " at "
                                                    << dx << " from " << sx);
                    std::vector<uint32_t> results[2];
                    for (int reference = 0; reference < 2; ++reference) {
                        ReferenceBlits mode(reference != 0);
                        TestBitmap dst = scene.bitmap(pair.destination, 1);
                        TestBitmap src = scene.bitmap(pair.source, 2, otherTableRound ? &otherTable : nullptr);
                        ASSERT_TRUE(BitBlt(dst.dc(), dx, kHeight - 2, width, 2, src.dc(), sx, kHeight - 2, SRCCOPY));
                        results[reference] = contents(dst);
                    }
                    ASSERT_EQ(results[0], results[1]);
                }
            }
        }
    }
}
#endif
