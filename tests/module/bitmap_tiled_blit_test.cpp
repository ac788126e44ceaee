// tiledBlit: the source repeated over the destination, in the fewest pieces that do not wrap.
#include "module/bitmap/tile_pieces.h"
#include "tests/module/bitmap_test_support.h"

namespace bitmap_test {
namespace {

using TiledBlit = BitmapLayerTest;

std::vector<TilePiece> piecesOf(int16_t sw, int16_t sh, int16_t sx, int16_t sy, int16_t w, int16_t h, int16_t dx,
                                int16_t dy) {
    std::vector<TilePiece> pieces;
    forEachTilePiece(sw, sh, sx, sy, w, h, dx, dy, [&](const TilePiece& p) { pieces.push_back(p); });
    return pieces;
}

TEST(TilePieces, BandsFromTheTopEachFromTheLeft) {
    // A 100 x 30 source from (-10, 25) into 250 x 40 at (5, 7): every band starts at
    // source column 90; the first band is the 5 rows 25..29, then 30 rows, then 5.
    const std::vector<TilePiece> pieces = piecesOf(100, 30, -10, 25, 250, 40, 5, 7);
    const int widths[] = {10, 100, 100, 40};
    const int bands[][3] = {{25, 5, 7}, {0, 30, 12}, {0, 5, 42}};  // source y, height, destination y
    ASSERT_EQ(pieces.size(), 12u);
    for (int b = 0; b < 3; ++b) {
        int dx = 5;
        for (int i = 0; i < 4; ++i) {
            const TilePiece& p = pieces[size_t(b * 4 + i)];
            EXPECT_EQ(p.width, widths[i]) << "band " << b << " piece " << i;
            EXPECT_EQ(p.sx, i == 0 ? 90 : 0) << "band " << b << " piece " << i;
            EXPECT_EQ(p.dx, dx) << "band " << b << " piece " << i;
            EXPECT_EQ(p.sy, bands[b][0]);
            EXPECT_EQ(p.height, bands[b][1]);
            EXPECT_EQ(p.dy, bands[b][2]);
            dx += widths[i];
        }
    }
}

TEST(TilePieces, RemaindersAreNonNegative) {
    const struct {
        int16_t sx, sy;
        int16_t firstU, firstV;
    } cases[] = {{0, 0, 0, 0}, {100, 30, 0, 0}, {-100, -30, 0, 0}, {-1, -1, 99, 29}, {-201, 61, 99, 1},
                 {32767, -32768, 67, 22}};
    for (const auto& c : cases) {
        const std::vector<TilePiece> pieces = piecesOf(100, 30, c.sx, c.sy, 10, 10, 0, 0);
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces[0].sx, c.firstU) << c.sx;
        EXPECT_EQ(pieces[0].sy, c.firstV) << c.sy;
    }
}

// A source of no positive 16-bit width or height has nothing to repeat; an empty or
// negative destination has nothing to fill.
TEST(TilePieces, NothingToRepeatOrToFill) {
    const struct {
        int16_t sw, sh, w, h;
    } cases[] = {{0, 30, 50, 50}, {100, 0, 50, 50}, {-25536, 30, 50, 50}, {100, -1, 50, 50},
                 {100, 30, 0, 50}, {100, 30, 50, -5}};
    for (const auto& c : cases)
        EXPECT_TRUE(piecesOf(c.sw, c.sh, -10, 3, c.w, c.h, 0, 0).empty()) << c.sw << " " << c.sh << " " << c.w << " " << c.h;
}

// Each destination pixel (dx + i, dy + j) shows source ((sx + i) mod 100, (sy + j) mod 30).
TEST_F(TiledBlit, RepeatsTheSourceInBothDirections) {
    auto sourceColour = [](int x, int y) { return uint32_t(x) << 16 | uint32_t(y) << 8 | 0x5A; };
    BitmapPtr source = fromPicture(pictureOf(100, 30, sourceColour), 24, false);
    BitmapPtr frame = solid(260, 70, 24, 0x0000FF);
    factory.tiledBlit(source.get(), -10, 25, 250, 60, frame.get(), 5, 7);

    PixelReader read(*frame);
    int wrong = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 260; ++x) {
            const bool inside = x >= 5 && x < 255 && y >= 7 && y < 67;
            const uint32_t expected =
                inside ? sourceColour(((x - 5 - 10) % 100 + 100) % 100, ((y - 7 + 25) % 30 + 30) % 30) : 0x0000FFu;
            if (read(x, y) != expected && wrong++ < 5) ADD_FAILURE() << "at " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(TiledBlit, MaskedSourceTilesTransparently) {
    BitmapPtr source = fromPicture(pictureOf(4, 4, [](int x, int) { return x == 0 ? kRed : kWhite; }), 8, true);
    BitmapPtr frame = solid(10, 2, 8, cubeColour(43));
    factory.tiledBlit(source.get(), 0, 0, 10, 2, frame.get(), 0, 0);
    PixelReader read(*frame);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(read(x, 1), x % 4 == 0 ? kRed : cubeColour(43)) << x;
}

// Widths of 65536 and 40000 pixels are 0 and -25536 in 16 bits: nothing is drawn (and
// nothing divides by zero or walks backwards).
TEST_F(TiledBlit, SourceWithoutPositiveSixteenBitWidthDrawsNothing) {
    for (int width : {65536, 40000}) {
        BitmapPtr source = fromPicture(solidPicture(width, 1, kRed), 8, false);
        ASSERT_NE(source->colourBitmap, nullptr) << width;
        BitmapPtr frame = solid(8, 4, 8, cubeColour(43));
        factory.tiledBlit(source.get(), -3, 0, 8, 4, frame.get(), 0, 0);
        EXPECT_EQ(pixels(*frame), std::vector<uint32_t>(32, cubeColour(43))) << width;
    }
}

// No source or no destination: nothing to repeat or nowhere to, and nothing is drawn.
TEST_F(TiledBlit, NullBitmapsDrawNothing) {
    BitmapPtr source = fromPicture(solidPicture(4, 4, kRed), 8, false);
    BitmapPtr frame = solid(8, 4, 8, cubeColour(43));
    factory.tiledBlit(nullptr, 0, 0, 8, 4, frame.get(), 0, 0);
    factory.tiledBlit(source.get(), 0, 0, 8, 4, nullptr, 0, 0);
    EXPECT_EQ(pixels(*frame), std::vector<uint32_t>(32, cubeColour(43)));
}

}  // namespace
}  // namespace bitmap_test
