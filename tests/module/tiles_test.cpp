// The tile plane: which tiles are painted, where they land, and how Scroll wraps the tile
// buffer by whole tiles.
#include <random>
#include <utility>
#include <vector>

#include "module/bitmap/offscreen_bitmap.h"
#include "support/module_fixture.h"
#include "support/reference_frame.h"

namespace {

using host::Value;
using host::ValueType;
using Tile = std::pair<int32_t, int32_t>;

class Tiles : public ModuleTest {
protected:
    std::vector<Tile> painted;
    HostRef control = nullptr;

    // A 256 x 192 surface whose PaintTile handler records every tile it is asked for.
    void SetUp() override {
        ModuleTest::SetUp();
        control = newSurface(0, 0, 256, 192);
        host().setHandler(control, "PaintTile", [this](HostRef, const std::vector<Value>& args) {
            painted.push_back({args[1].integer, args[2].integer});
        });
    }
    void build() {
        host().call(control, "Update");
        painted.clear();
    }
    void scroll(int32_t dx, int32_t dy) { host().call(control, "Scroll", {Value::of(dx), Value::of(dy)}); }
    const SurfaceState* state() { return surface(control); }
    static std::vector<Tile> column(int32_t c, int32_t r0, int32_t r1) {
        std::vector<Tile> out;
        for (int32_t r = r0; r <= r1; ++r) out.push_back({c, r});
        return out;
    }
    HostRef solidSprite(int x, int y, int w = 10, int h = 10) { return newSprite(control, picture(w, h, 0x000000FF), x, y); }
    bool allCellsDirty() {
        for (int i = 0; i < state()->GridColumns * state()->GridRows; ++i) {
            if (state()->GridCells[i] == 0) return false;
        }
        return true;
    }
};

TEST_F(Tiles, TheFirstBuildPaints42TilesRowByRow) {
    host().call(control, "Update");
    EXPECT_EQ(state()->TileBuffer->width, 384);
    EXPECT_EQ(state()->TileBuffer->height, 320);
    std::vector<Tile> expected;
    for (int32_t r = -1; r <= 4; ++r) {
        for (int32_t c = -1; c <= 5; ++c) expected.push_back({c, r});
    }
    EXPECT_EQ(painted, expected);
}

TEST_F(Tiles, ScrollWithinTheMarginPaintsNoTile) {
    build();
    scroll(10, 0);
    EXPECT_EQ(state()->TileOriginX, 74);
    EXPECT_TRUE(painted.empty());
    EXPECT_EQ(state()->ScrollX, 10);
}

TEST_F(Tiles, ScrollPastTheRightMarginShiftsAndPaintsTheNewColumn) {
    build();
    scroll(70, 0);
    EXPECT_EQ(state()->TileOriginX, 70);
    EXPECT_EQ(painted, column(5, -1, 4));
}

TEST_F(Tiles, ScrollPastTheLeftMarginShiftsAndPaintsTheNewColumn) {
    build();
    scroll(-65, 0);
    EXPECT_EQ(state()->TileOriginX, 63);
    EXPECT_EQ(painted, column(-2, -1, 4));
}

TEST_F(Tiles, ScrollVerticallyPaintsRows) {
    build();
    scroll(0, 65);  // 129: past the bottom margin
    EXPECT_EQ(state()->TileOriginY, 65);
    std::vector<Tile> row;
    for (int32_t c = -1; c <= 5; ++c) row.push_back({c, 4});
    EXPECT_EQ(painted, row);
}

TEST_F(Tiles, ScrollMarksOnlySpritesReachingIntoTheUncoveredStrip) {
    HostRef atZero = solidSprite(-1, 20);  // at view x 0 after scrolling left by 1
    HostRef atOne = solidSprite(0, 60);    // at view x 1
    build();
    host().setHandler(control, "PaintTile", nullptr);
    host().clearHandler(control, "PaintTile");
    // Scroll while the loop runs leaves composition to it: look at the marks it left.
    host().setHandler(control, "NextFrame", [&](HostRef, const std::vector<Value>&) {
        scroll(-1, 0);
        EXPECT_EQ(sprite(atZero)->Marked, 1);
        EXPECT_EQ(sprite(atOne)->Marked, 0);
        host().call(control, "Stop");
    });
    host().call(control, "Run");
    EXPECT_TRUE(painted.empty());
}

TEST_F(Tiles, ScrollRightMarksASpritePastTheRightEdge) {
    HostRef reaching = solidSprite(251, 50);  // 5 pixels past the right edge
    HostRef inside = solidSprite(100, 50);
    build();
    host().setHandler(control, "NextFrame", [&](HostRef, const std::vector<Value>&) {
        scroll(10, 0);
        EXPECT_EQ(sprite(reaching)->Marked, 1);
        EXPECT_EQ(sprite(inside)->Marked, 0);
        EXPECT_TRUE(allCellsDirty());
        host().call(control, "Stop");
    });
    host().call(control, "Run");
}

TEST_F(Tiles, PaintTileRepaintsOneTileAndMarksItsCells) {
    build();
    uint32_t ink = 0x00FF0000;
    host().setHandler(control, "PaintTile", [&](HostRef, const std::vector<Value>& args) {
        painted.push_back({args[1].integer, args[2].integer});
        HDC dc = host().graphicsDC(args[0].ref);
        HBRUSH none = nullptr;
        (void)none;
        // Fill the tile's picture with the ink through the host's drawing of pictures.
        HostRef fill = host().newPicture(64, 64, ink);
        BitBlt(dc, 0, 0, 64, 64, host().pictureDC(fill), 0, 0, SRCCOPY);
        host().unlock(fill);
    });
    window().fill(0);
    host().call(control, "PaintTile", {Value::of(2), Value::of(1)});
    EXPECT_EQ(painted, (std::vector<Tile>{{2, 1}}));
    const SurfaceState* s = state();
    EXPECT_EQ(s->GridCells[1 + 0 * s->GridColumns], 1);
    EXPECT_EQ(s->GridCells[1 + 1 * s->GridColumns], 1);
    EXPECT_EQ(s->GridCells[0], 0);
    host().call(control, "Update");
    EXPECT_EQ(window().pixel(128, 64) & 0xFFFFFF, ink) << "the tile lands at view (128, 64)";
    EXPECT_EQ(window().pixel(191, 127) & 0xFFFFFF, ink);
    EXPECT_NE(window().pixel(127, 64) & 0xFFFFFF, ink);
    EXPECT_NE(window().pixel(192, 64) & 0xFFFFFF, ink);
}

TEST_F(Tiles, PaintTileBeforeTheBuffersExistDoesNothing) {
    host().call(control, "PaintTile", {Value::of(0), Value::of(0)});
    EXPECT_TRUE(painted.empty());
    EXPECT_EQ(state()->TileBuffer, nullptr);
}

TEST_F(Tiles, AFarTileRaisesItsEventAndChangesNoPixel) {
    HostRef backdrop = picture(64, 64, 0x00203040);
    host().set(control, "Backdrop", Value::object(backdrop, ValueType::Picture));
    build();
    host().setHandler(control, "PaintTile", [&](HostRef, const std::vector<Value>& args) {
        painted.push_back({args[1].integer, args[2].integer});
        HostRef fill = host().newPicture(64, 64, 0x00FFFF00);
        BitBlt(host().graphicsDC(args[0].ref), 0, 0, 64, 64, host().pictureDC(fill), 0, 0, SRCCOPY);
        host().unlock(fill);
    });
    const auto before = reference::capture(window(), 0, 0, 256, 192);
    // 1023 * 64 = 65472: in 16 bits its tile-buffer place would fold onto tile -1.
    for (int32_t column : {1023, 1024, 100000, -1000, INT32_MAX / 64}) {
        host().call(control, "PaintTile", {Value::of(column), Value::of(0)});
    }
    host().call(control, "Update");
    EXPECT_EQ(painted.size(), 5u);
    EXPECT_EQ(reference::differences(before, reference::capture(window(), 0, 0, 256, 192), 256), 0u);
    host().unlock(backdrop);
}

TEST_F(Tiles, TheBackdropIsAnchoredAtSurfaceZero) {
    HostRef backdrop = picture(100, 64, 0x00000000);
    uint32_t* bits = host().pictureBits(backdrop);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 100; ++x) bits[y * 100 + x] = uint32_t(x) << 16;  // red = backdrop column
    }
    host().clearHandler(control, "PaintTile");
    host().set(control, "Depth", Value::of(32));
    host().set(control, "Backdrop", Value::object(backdrop, ValueType::Picture));
    host().call(control, "Update");
    // Tile column -1 starts at surface x -64, backdrop column 36 (-64 mod 100).
    scroll(-64, 0);
    EXPECT_EQ(window().pixel(0, 0) >> 16, 36u);
    EXPECT_EQ(window().pixel(64, 0) >> 16, 0u);
    host().unlock(backdrop);
}

TEST_F(Tiles, LargeScrollsRepaintTheBufferOnceAtTheNewPlace) {
    HostRef backdrop = picture(64, 64, 0x00000000);
    uint32_t* bits = host().pictureBits(backdrop);
    for (int i = 0; i < 64 * 64; ++i) bits[i] = uint32_t(i * 977) & 0x00FFFFFF;
    host().clearHandler(control, "PaintTile");
    host().set(control, "Depth", Value::of(32));
    host().set(control, "Backdrop", Value::object(backdrop, ValueType::Picture));
    build();
    int events = 0;
    host().setHandler(control, "PaintTile", [&](HostRef, const std::vector<Value>&) { ++events; });
    for (auto [dx, dy] : {std::pair{INT32_MAX, 0}, std::pair{0, INT32_MIN}, std::pair{40000, -40000}}) {
        events = 0;
        scroll(dx, dy);
        EXPECT_EQ(events, 42) << "one fresh painting of the buffer";
        EXPECT_GE(state()->TileOriginX, 0);
        EXPECT_LE(state()->TileOriginX, 128);
        reference::Scene scene;
        scene.width = 256, scene.height = 192, scene.depth = 32, scene.backdrop = backdrop;
        scene.scrollX = state()->ScrollX, scene.scrollY = state()->ScrollY;
        EXPECT_EQ(reference::differences(reference::capture(window(), 0, 0, 256, 192), reference::compose(host(), scene), 256),
                  0u);
    }
    host().unlock(backdrop);
}

TEST_F(Tiles, HandlersThatRebuildCloseOrScrollMidPainting) {
    HostRef backdrop = picture(64, 64, 0x00102030);
    host().set(control, "Backdrop", Value::object(backdrop, ValueType::Picture));
    build();
    // Setting the same backdrop in every event: one deferred rebuild, not an endless one.
    int events = 0;
    host().setHandler(control, "PaintTile", [&](HostRef c, const std::vector<Value>&) {
        ++events;
        host().set(c, "Backdrop", Value::object(backdrop, ValueType::Picture));
    });
    host().set(control, "Depth", Value::of(16));
    EXPECT_EQ(events, 84) << "the rebuild and one deferred rebuild";
    // Scrolling from inside a tile painting, then closing.
    events = 0;
    host().setHandler(control, "PaintTile", [&](HostRef c, const std::vector<Value>&) {
        if (++events == 3) host().call(c, "Scroll", {Value::of(200), Value::of(0)});
        if (events == 20) host().closeControl(c);
    });
    host().set(control, "Depth", Value::of(32));
    EXPECT_EQ(locksBeyondTilePicture(), 0);
    EXPECT_EQ(host().doubleUnlocks(), 0);
    host().unlock(backdrop);
}

// Random scenes with scrolling and tile painting: every frame equals a fresh composition.
class TilesReference : public Tiles, public ::testing::WithParamInterface<int> {};

TEST_P(TilesReference, ScrollingScenesEqualAFreshComposition) {
    const int depth = GetParam();
    std::mt19937 random(77 + depth);
    host().clearHandler(control, "PaintTile");
    host().set(control, "Depth", Value::of(depth));
    HostRef backdrop = picture(48, 40, 0);
    uint32_t* bits = host().pictureBits(backdrop);
    for (int i = 0; i < 48 * 40; ++i) bits[i] = (i * 2246822519u) & 0x00FFFFFF;
    host().set(control, "Backdrop", Value::object(backdrop, ValueType::Picture));
    std::vector<HostRef> sprites;
    for (int i = 0; i < 12; ++i) {
        HostRef pic = picture(8 + int(random() % 30), 8 + int(random() % 30), 0x00FFFFFF);
        uint32_t* p = host().pictureBits(pic);
        for (int k = 0; k < host().pictureWidth(pic) * host().pictureHeight(pic); ++k) {
            p[k] = random() % 4 == 0 ? 0x00FFFFFF : (random() & 0x00FFFFFF);
        }
        sprites.push_back(newSprite(control, pic, int(random() % 300) - 20, int(random() % 220) - 20));
        host().unlock(pic);
    }
    host().call(control, "Update");
    for (int frame = 0; frame < 80; ++frame) {
        SCOPED_TRACE(frame);
        for (HostRef s : sprites) {
            if (random() % 2) host().set(s, "X", Value::of(sprite(s)->X + int(random() % 11) - 5));
            if (random() % 2) host().set(s, "Y", Value::of(sprite(s)->Y + int(random() % 11) - 5));
        }
        const int32_t dx = int32_t(random() % 41) - 20, dy = int32_t(random() % (frame % 10 == 0 ? 301 : 21)) - 10;
        host().setHandler(control, "NextFrame", [&](HostRef c, const std::vector<Value>&) {
            host().call(c, "Scroll", {Value::of(dx), Value::of(dy)});
        });
        host().call(control, "Update");
        reference::Scene scene;
        scene.width = 256, scene.height = 192, scene.depth = depth, scene.backdrop = backdrop;
        scene.scrollX = state()->ScrollX, scene.scrollY = state()->ScrollY;
        const PointerArray& list = state()->Sprites;
        for (uint32_t i = 0; i < list.Count; ++i) {
            const SpriteState* st = list.item<SpriteState>(i);
            scene.sprites.push_back({st->X, st->Y, st->Image});
        }
        int x = -1, y = -1;
        ASSERT_EQ(reference::differences(reference::capture(window(), 0, 0, 256, 192), reference::compose(host(), scene), 256,
                                         &x, &y),
                  0u)
            << "first at " << x << "," << y << " scroll " << scene.scrollX << "," << scene.scrollY;
    }
    host().unlock(backdrop);
}

INSTANTIATE_TEST_SUITE_P(Depths, TilesReference, ::testing::Values(8, 16, 32));

}  // namespace
