// maskedBlit: through the source's mask (AND mask, OR colour), or a plain copy.
#include "tests/module/bitmap_test_support.h"

namespace bitmap_test {
namespace {

using MaskedBlit = BitmapLayerTest;

// Sprite depth and frame depth as a surface pairs them (a blank frame at 32 counts as 24 and stores 32 bits).
struct DepthPair {
    const char* name;
    int16_t depth;
};
const DepthPair kSurfaceDepths[] = {{"8", 8}, {"16", 16}, {"24", 24}, {"32", 32}, {"0", 0}};

// Backdrops chosen for their index bits at 8 bits: several are not kept by an AND with
// white's index 215 (0xD7), and 0x123456 is no cube colour at all.
const uint32_t kBackdrops[] = {0x000000, 0x333333, 0x66CCCC, 0xFF0000, 0xFFFFCC,
                               0xFFFFFF, 0x3300CC, 0x123456};

// Every cube colour drawn through a mask must come out exactly as the opaque source,
// and every transparent pixel must leave the backdrop as it was. The sprite is 216 x 2:
// row 0 holds cube colour i at column i (215 is white, so transparent), row 1 is white.
TEST_F(MaskedBlit, EveryCubeColourOverEveryBackdropAtEveryDepth) {
    constexpr int w = 216, h = 2;
    auto spriteColour = [](int x, int y) { return y == 0 ? cubeColour(x) : kWhite; };
    for (const DepthPair& d : kSurfaceDepths) {
        BitmapPtr sprite = fromPicture(pictureOf(w, h, spriteColour), d.depth, true);
        BitmapPtr opaque = fromPicture(pictureOf(w, h, spriteColour), d.depth, false);
        for (uint32_t backdrop : kBackdrops) {
            BitmapPtr frame = solid(w, h, d.depth, backdrop);
            BitmapPtr reference = solid(w, h, d.depth, backdrop);
            const std::vector<uint32_t> before = pixels(*frame);
            factory.maskedBlit(opaque.get(), 0, 0, w, h, reference.get(), 0, 0);
            const std::vector<uint32_t> asOpaque = pixels(*reference);

            factory.maskedBlit(sprite.get(), 0, 0, w, h, frame.get(), 0, 0);
            const std::vector<uint32_t> after = pixels(*frame);
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const size_t i = size_t(y) * w + x;
                    const uint32_t expected = spriteColour(x, y) == kWhite ? before[i] : asOpaque[i];
                    if (after[i] != expected && wrong++ < 4)
                        ADD_FAILURE() << "depth " << d.name << ", backdrop " << std::hex << backdrop << ", sprite "
                                      << spriteColour(x, y) << ": got " << after[i] << ", want " << expected;
                }
            EXPECT_EQ(wrong, 0) << "depth " << d.name << ", backdrop " << std::hex << backdrop;
        }
    }
}

TEST_F(MaskedBlit, WithoutMaskIsAPlainCopy) {
    for (const DepthPair& d : kSurfaceDepths) {
        BitmapPtr source = fromPicture(pictureOf(4, 4, [](int x, int) { return x < 2 ? kWhite : kRed; }), d.depth,
                                       false);
        BitmapPtr frame = solid(6, 6, d.depth, 0x0000FF);
        factory.maskedBlit(source.get(), 1, 0, 3, 4, frame.get(), 2, 1);
        PixelReader read(*frame);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= 2 && x < 5 && y >= 1 && y < 5;
                const uint32_t expected = !inside ? 0x0000FFu : x == 2 ? kWhite : kRed;
                EXPECT_EQ(read(x, y), expected) << "depth " << d.name << " at " << x << "," << y;
            }
    }
}

TEST_F(MaskedBlit, LeavesTheDestinationsOwnMaskAlone) {
    BitmapPtr sprite = fromPicture(solidPicture(4, 4, kRed), 8, true);
    BitmapPtr target = fromPicture(pictureOf(4, 4, [](int x, int) { return x < 2 ? kWhite : 0x00FF00u; }), 8, true);
    const std::vector<uint32_t> maskBefore = maskPixelsOf(*target, 4, 4);
    factory.maskedBlit(sprite.get(), 0, 0, 4, 4, target.get(), 0, 0);
    EXPECT_EQ(pixels(*target), std::vector<uint32_t>(16, kRed));
    EXPECT_EQ(maskPixelsOf(*target, 4, 4), maskBefore);
}

TEST_F(MaskedBlit, NullBitmapsDrawNothing) {
    BitmapPtr frame = solid(4, 4, 24, 0x0000FF);
    factory.maskedBlit(nullptr, 0, 0, 4, 4, frame.get(), 0, 0);
    factory.maskedBlit(frame.get(), 0, 0, 4, 4, nullptr, 0, 0);
    EXPECT_EQ(pixels(*frame), std::vector<uint32_t>(16, 0x0000FFu));
}

// A bitmap cannot be selected into two contexts at once, so a copy of a bitmap onto itself
// draws nothing, masked or not (scrollContents is the one copy within a bitmap).
TEST_F(MaskedBlit, OntoItselfDrawsNothing) {
    BitmapPtr plain = fromPicture(pictureOf(4, 4, [](int x, int) { return x < 2 ? kRed : 0x0000FFu; }), 24, false);
    BitmapPtr masked = fromPicture(pictureOf(4, 4, [](int x, int) { return x < 2 ? kRed : kWhite; }), 24, true);
    const std::vector<uint32_t> plainBefore = pixels(*plain), maskedBefore = pixels(*masked);
    for (int round = 0; round < 2; ++round) {  // with its contexts let go, and held
        factory.maskedBlit(plain.get(), 0, 0, 2, 4, plain.get(), 2, 0);
        factory.maskedBlit(masked.get(), 0, 0, 2, 4, masked.get(), 2, 0);
    }
    EXPECT_EQ(pixels(*plain), plainBefore);
    EXPECT_EQ(pixels(*masked), maskedBefore);
    EXPECT_EQ(host.takeDebugOutput(), "");
}

}  // namespace
}  // namespace bitmap_test
