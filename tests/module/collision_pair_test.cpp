// The pair test: the packed masks answer exactly what the per-pixel platform reads answer.
//
// Word edges, empty and full masks, single pixels and the reads that 16-bit wrapping
// pushes outside a bitmap (which fail and so count as opaque) included.
#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include "module/bitmap/packed_mask.h"
#include "module/collision/pair_test.h"
#include "module/sprite/sprite_state.h"
#include "tests/module/bitmap_test_support.h"

namespace bitmap_test {
namespace {

// Checks testPairPacked, which works on packed masks, against testPairPerPixel, from the smallest
// part upwards. Single reads of a PackedMask are compared with the bitmap's isOpaqueAt, then
// extracted runs of bits with those single reads, then whole pairs with fixed answers and with
// random ones. The fixture makes the bitmaps and wraps them in bare sprite states, which hold only
// a raw pointer, so each BitmapPtr must outlive the states made from it. The generators have fixed
// seeds, so a failing case comes back on the next run.
class CollisionPairTest : public BitmapLayerTest {
protected:
    // A masked bitmap opaque where opaque[y * width + x] is set.
    BitmapPtr maskedBitmap(int width, int height, const std::vector<uint8_t>& opaque) {
        // Opaque pixels take varied colours, cube indices 5 to 204, and the others white, which
        // the mask turns into transparent.
        HostRef pic = pictureOf(width, height, [&](int x, int y) {
            return opaque[size_t(y) * width + x] ? cubeColour(5 + (x * 7 + y) % 200) : kWhite;
        });
        BitmapPtr bitmap = fromPicture(pic, 32, true);
        host.unlock(pic);
        return bitmap;
    }
    // Wider or taller than 32,767 pixels: pictures that large cannot be drawn through the
    // host's 16-bit rectangles, so the mask is made directly (rows of whole 16-bit words,
    // leftmost pixel in the high bit, 1 = white = transparent).
    BitmapPtr wideBitmap(int width, int height, const std::vector<uint8_t>& opaque) {
        // Only the mask gets the full size. The colour bitmap stays as blank made it, so these
        // bitmaps serve for mask reads and not for drawing.
        BitmapPtr bitmap = blank(1, 1, 24);
        // Rounds up to whole 16-bit words, as CreateBitmap expects: 1 pixel takes 2 bytes, 40,000
        // pixels take 5,000.
        const size_t stride = size_t(width + 15) / 16 * 2;
        std::vector<uint8_t> rows(stride * height, 0);
        // Sets a bit for each transparent pixel. Column 10 is bit 0x80 >> 2 = 0x20 of the row's
        // byte 1.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (!opaque[size_t(y) * width + x]) rows[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
        bitmap->width = width;
        bitmap->height = height;
        bitmap->hasMask = 1;
        bitmap->maskBitmap = CreateBitmap(width, height, 1, 1, rows.data());
        return bitmap;
    }
    static SpriteState spriteAt(OffscreenBitmap* bitmap, int32_t x, int32_t y) {
        SpriteState s{};
        s.X = x;
        s.Y = y;
        s.Bitmap = bitmap;
        return s;
    }
};

// Tests pick a fill by casting a number modulo 5, so the values must stay five in a row from 0.
enum class Fill { Clear, Set, OnePixel, Sparse, Dense };

// One byte per pixel, row after row, 1 for opaque. Width and height must be positive: with no
// pixels, OnePixel's upper bound size() - 1 would wrap round.
std::vector<uint8_t> randomMask(std::mt19937& rng, int width, int height, Fill fill) {
    std::vector<uint8_t> opaque(size_t(width) * height, fill == Fill::Set ? 1 : 0);
    if (fill == Fill::OnePixel) {
        opaque[std::uniform_int_distribution<size_t>(0, opaque.size() - 1)(rng)] = 1;
    } else if (fill == Fill::Sparse || fill == Fill::Dense) {
        std::bernoulli_distribution bit(fill == Fill::Sparse ? 0.03 : 0.6);
        for (auto& o : opaque) o = bit(rng);
    }
    return opaque;
}

// Widths 1 to 130 pass the edges at 32, 64 and 128 pixels. The 70 columns read on either side are
// more than a 64-bit word, so reads that fall in a word wholly outside the row are covered too.
TEST_F(CollisionPairTest, PackedMaskAnswersAsIsOpaqueAtAcrossWordEdges) {
    std::mt19937 rng(20240611);
    for (int width = 1; width <= 130; ++width) {
        const int height = 1 + width % 3;
        const Fill fill = Fill(width % 5);
        BitmapPtr bitmap = maskedBitmap(width, height, randomMask(rng, width, height, fill));
        const PackedMask* packed = bitmap->opacity();
        ASSERT_NE(packed, nullptr);
        ASSERT_EQ(packed->width(), width);
        ASSERT_EQ(packed->height(), height);
        for (int y = -2; y < height + 2; ++y)
            for (int x = -70; x < width + 70; ++x)
                ASSERT_EQ(packed->opaqueAt(x, y), bitmap->isOpaqueAt(int16_t(x), int16_t(y)))
                    << "width " << width << " at " << x << "," << y;
    }
}

// Bit i of the output stands for column start + i, lowest bit first. The starts run from windows
// wholly left of the row to windows wholly right of it, and rows -1 and 2 lie above and below the
// mask.
TEST_F(CollisionPairTest, ExtractShiftsRowsWordByWordWithOutsideOpaque) {
    std::mt19937 rng(7);
    for (int width : {1, 2, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 130}) {
        std::vector<uint8_t> bits = randomMask(rng, width, 2, Fill::Dense);
        const PackedMask mask = PackedMask::fromBits(width, 2, bits);
        for (int start = -140; start <= width + 70; start += 1) {
            for (int count : {1, 5, 63, 64, 65, 128, 129, 200}) {
                // Shared by the four rows without clearing, so extract must overwrite what is
                // there. Row -1 comes first and fills it with ones, which would show up in row 0
                // if they were merely added to.
                std::vector<uint64_t> out(size_t(count + 63) / 64, 0);
                for (int y : {-1, 0, 1, 2}) {
                    mask.extract(y, start, count, out.data());
                    for (int i = 0; i < count; ++i) {
                        const bool bit = (out[size_t(i) / 64] >> (i % 64)) & 1;
                        ASSERT_EQ(bit, mask.opaqueAt(start + i, y))
                            << "width " << width << " row " << y << " start " << start << " bit " << i;
                    }
                }
            }
        }
    }
}

TEST_F(CollisionPairTest, BitmapWithoutMaskIsOpaqueEverywhere) {
    BitmapPtr plain = fromPicture(solidPicture(70, 3, kWhite), 32, false);
    const PackedMask* packed = plain->opacity();
    ASSERT_NE(packed, nullptr);
    for (int x : {-1, 0, 63, 64, 69, 70}) EXPECT_TRUE(packed->opaqueAt(x, 1)) << x;
    BitmapPtr white = maskedBitmap(70, 3, std::vector<uint8_t>(210, 0));
    // The rectangles overlap in columns 5 to 69 and rows 1 to 2, all inside both bitmaps. The
    // white one is transparent there, so the opaque one has nothing to hit.
    SpriteState a = spriteAt(plain.get(), 0, 0), b = spriteAt(white.get(), 5, 1);
    EXPECT_FALSE(testPairPerPixel(&a, &b));
    EXPECT_FALSE(testPairPacked(&a, &b));
}

// Fixed cases with their answers: both tests must give them.
TEST_F(CollisionPairTest, KnownPairsNearTheSixteenBitLimits) {
    BitmapPtr block = maskedBitmap(16, 16, std::vector<uint8_t>(256, 1));
    std::vector<uint8_t> oneBit(256, 0);
    oneBit[15 * 16 + 15] = 1;  // bottom right pixel only
    BitmapPtr corner = maskedBitmap(16, 16, oneBit);
    // 40,000 x 1, all white: columns past 32,767 read outside in 16 bits and count opaque.
    BitmapPtr wideWhite = wideBitmap(40000, 1, std::vector<uint8_t>(40000, 0));
    struct Case {
        OffscreenBitmap* a;
        int32_t ax, ay;
        OffscreenBitmap* b;
        int32_t bx, by;
        bool collide;
        const char* what;
    };
    // Offsets and right edges are taken in 16 bits. In the third case 32760 + 16 = 32776 becomes
    // -32760, left of B. For the wide row at -10000, a block at 22752 meets columns 32,752 to
    // 32,767, all white, while one at 22760 reaches column 32,775, which wraps to a negative
    // column and so counts as opaque.
    const Case cases[] = {
        {block.get(), 0, 0, block.get(), 16, 0, false, "edge contact"},
        {block.get(), 0, 0, block.get(), 15, 15, true, "one pixel"},
        {block.get(), 32760, 0, block.get(), 32765, 0, false, "A's right wraps below B's left"},
        {block.get(), -32768, 0, block.get(), -32753, 0, true, "at the bottom of the range"},
        {block.get(), 70000, 5, block.get(), 4464 + 15, 5, true, "70,000 is 4,464"},
        {corner.get(), 0, 0, block.get(), 15, 15, true, "corner pixel against a block"},
        {corner.get(), 0, 0, block.get(), 16, 15, false, "corner pixel, edge contact"},
        {corner.get(), 1, 1, corner.get(), 0, 0, false, "the corners miss by one"},
        {wideWhite.get(), 0, 0, block.get(), 30000, 0, false, "A's right wraps below B's left"},
        {wideWhite.get(), -10000, 0, block.get(), 5000, 0, false, "inside the white row"},
        {wideWhite.get(), -10000, 0, block.get(), 25000, 0, true, "A's offset 35,000 wraps outside A"},
        {block.get(), 25000, 0, wideWhite.get(), -10000, 0, true, "the same with the roles swapped"},
        {wideWhite.get(), -10000, 0, block.get(), 22752, 0, false, "A's columns 32,752 to 32,767: white"},
        {wideWhite.get(), -10000, 0, block.get(), 22760, 0, true, "A's columns past 32,767 wrap outside A"},
    };
    // Both tests are held to a written answer, so a mistake they share shows here, which comparing
    // them with each other cannot reveal.
    for (const Case& c : cases) {
        SpriteState a = spriteAt(c.a, c.ax, c.ay), b = spriteAt(c.b, c.bx, c.by);
        EXPECT_EQ(testPairPerPixel(&a, &b), c.collide) << c.what;
        EXPECT_EQ(testPairPacked(&a, &b), c.collide) << c.what;
    }
    SpriteState none = spriteAt(nullptr, 0, 0), a = spriteAt(block.get(), 0, 0);
    EXPECT_FALSE(testPairPerPixel(&a, &none));
    EXPECT_FALSE(testPairPacked(&none, &a));
}

// Seeded: random masks and sizes across the word edges, positions near the 16-bit limits
// and beyond them, a few bitmaps wider or taller than 32,767 pixels.
TEST_F(CollisionPairTest, PackedEqualsPerPixelOnRandomPairs) {
    std::mt19937 rng(0xC0111DE);
    std::vector<BitmapPtr> pool;
    auto dimension = [&] { return std::uniform_int_distribution<int>(1, 130)(rng); };
    for (int k = 0; k < 48; ++k) {
        const int width = k < 10 ? 60 + k : dimension();  // 60..69 straddle one word
        const int height = 1 + std::uniform_int_distribution<int>(0, 7)(rng);
        pool.push_back(maskedBitmap(width, height, randomMask(rng, width, height, Fill(k % 5))));
    }
    // 32,767 is the largest 16-bit value, 32,768 wraps to -32768 and 40,000 to -25536. The Clear
    // masks have no opaque pixel of their own, so a collision with one can come only from a read
    // outside it.
    for (int width : {32767, 32768, 40000}) {
        pool.push_back(wideBitmap(width, 1, randomMask(rng, width, 1, Fill::Sparse)));
        pool.push_back(wideBitmap(width, 2, randomMask(rng, width, 2, Fill::Clear)));
    }
    pool.push_back(wideBitmap(1, 40000, randomMask(rng, 1, 40000, Fill::Sparse)));
    pool.push_back(wideBitmap(2, 33000, randomMask(rng, 2, 33000, Fill::Clear)));
    // Index of the first wide bitmap in the pool. It must equal the number of rounds in the first
    // loop above.
    const size_t firstWide = 48;

    // The last two lie outside 16 bits and wrap to 40 and 32760.
    const int32_t anchors[] = {0, 100, 32767, -32768, 32700, -32700, 16384, 65536 + 40, -65536 * 3 + 32760};
    auto anyOf = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    auto nearby = [&](int32_t base, int spread) { return base + std::uniform_int_distribution<int>(-spread, spread)(rng); };
    int collided = 0, overlappedWithout = 0, readsOutside = 0;
    for (int round = 0; round < 10000; ++round) {
        // Every fourth pair has a wide or tall A, met anywhere along its extent.
        OffscreenBitmap* bitmapA =
            pool[round % 4 == 0 ? firstWide + anyOf(pool.size() - firstWide) : anyOf(pool.size())].get();
        OffscreenBitmap* bitmapB = pool[anyOf(pool.size())].get();
        int32_t ax = nearby(anchors[anyOf(std::size(anchors))], 40), ay = nearby(anchors[anyOf(std::size(anchors))], 40);
        int32_t bx, by;
        if (round % 4 == 0) {
            // A placed so that its whole extent fits the 16-bit range, when it can.
            auto fitting = [&](int32_t extent) {
                // For an extent of 40,000 the start lies between -32768 and -7233, so the far edge
                // is at most 32767.
                return -32768 + std::uniform_int_distribution<int32_t>(0, std::max(0, 65535 - extent))(rng);
            };
            ax = fitting(bitmapA->width), ay = fitting(bitmapA->height);
            // B may start up to 140 columns before A, more than the widest narrow bitmap, or 10
            // past its end, so near misses occur on both sides.
            bx = ax + std::uniform_int_distribution<int32_t>(-140, bitmapA->width + 10)(rng);
            // Overlaps whose columns run across A's column 32,767.
            if (round % 8 == 0) bx = ax + 32767 - std::uniform_int_distribution<int32_t>(0, 130)(rng);
            by = ay + std::uniform_int_distribution<int32_t>(-10, bitmapA->height + 10)(rng);
        } else {
            bx = nearby(ax, 90), by = nearby(ay, 6);
        }
        // Whole multiples of 65536 leave the 16-bit position as it was, so code that compared the
        // full 32-bit values would give a different answer here.
        if (round % 7 == 0) bx += 65536 * std::uniform_int_distribution<int>(-2, 2)(rng);
        SpriteState a = spriteAt(bitmapA, ax, ay), b = spriteAt(bitmapB, bx, by);
        const bool perPixel = testPairPerPixel(&a, &b);
        ASSERT_EQ(testPairPacked(&a, &b), perPixel)
            << "round " << round << ": A " << bitmapA->width << "x" << bitmapA->height << " at " << ax << "," << ay
            << "; B " << bitmapB->width << "x" << bitmapB->height << " at " << bx << "," << by;
        // Compared with a fresh per-pixel answer and not with perPixel, so the check does not
        // assume that swapping the roles keeps the result.
        ASSERT_EQ(testPairPacked(&b, &a), testPairPerPixel(&b, &a)) << "round " << round << ", roles swapped";
        PairGeometry g;
        // g is read only after pairGeometry has returned true, so the order of the conditions
        // matters. An offset of 32760 with an overlap of 16 gives 32776 and counts as reading
        // outside.
        if (pairGeometry(&a, &b, g) && g.overlapW > 0 &&
            (g.offAX < 0 || g.offBX < 0 || g.offAY < 0 || g.offBY < 0 || int32_t{g.offAX} + g.overlapW > 32767 ||
             int32_t{g.offBX} + g.overlapW > 32767)) {
            ++readsOutside;  // 16-bit wrapping sends some reads outside a bitmap
        }
        if (perPixel) {
            ++collided;
        } else if (pairGeometry(&a, &b, g) && g.overlapW > 0) {
            // The rectangles met but no two opaque pixels did: the pairs in which the masks alone
            // decide the answer.
            ++overlappedWithout;
        }
    }
    // Both answers must occur often, or the comparison proves little.
    EXPECT_GT(collided, 300);
    EXPECT_GT(overlappedWithout, 300);
    EXPECT_GT(readsOutside, 60);
    // Puts the counts in the test report, where their distance from the limits above can be seen
    // after a change to the pool or the anchors.
    RecordProperty("readsOutside", readsOutside);
    RecordProperty("collided", collided);
    RecordProperty("overlappedWithout", overlappedWithout);
}

}  // namespace
}  // namespace bitmap_test
