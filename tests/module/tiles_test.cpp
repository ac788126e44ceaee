// The tile plane: which tiles are painted, where they land, how Scroll wraps the buffer.
#include <functional>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "host/platform_faults.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "module/fast_paths.h"
#include "module/wrap.h"
#if !defined(_WIN32)
#include "platform/soft/blit/blit_observer.h"
#endif
#include "tests/module/linked_module.h"
#include "tests/support/module_fixture.h"
#include "tests/support/reference_frame.h"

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
        renew();
    }
    // A fresh surface in place of the last one.
    void renew() {
        if (control != nullptr) host().closeControl(control);
        control = newSurface(0, 0, 256, 192);
        painted.clear();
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

// A tile repainted under a sprite that lost its picture since the last update, while it
// still counts as shown: the repaint passes it by, and the next update erases it.
TEST_F(Tiles, ARepaintPassesOverASpriteThatLostItsPictureSinceTheLastUpdate) {
    HostRef sprite = solidSprite(4, 4);
    build();
    const uint32_t shown = window().pixel(5, 5) & 0xFFFFFF;
    host().set(sprite, "Image", Value::object(nullptr, ValueType::Picture));
    host().call(control, "PaintTile", {Value::of(0), Value::of(0)});
    host().call(control, "Update");
    EXPECT_EQ(painted, (std::vector<Tile>{{0, 0}}));
    EXPECT_NE(window().pixel(5, 5) & 0xFFFFFF, shown) << "the sprite is gone from the frame";
    EXPECT_EQ(window().pixel(5, 5) & 0xFFFFFF, window().pixel(30, 30) & 0xFFFFFF) << "the backdrop in its place";
    host().unlock(sprite);
}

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

// The tile buffer holds the tiles the control spans plus one each side, so a size one
// pixel past a multiple of 64 takes a whole tile more; the first build paints every tile
// the buffer shows, one more in each direction where the origin's offset reaches.
TEST_F(Tiles, ASizeJustPastATileTakesATileMore) {
    struct Case {
        int width, height;
        int bufferWidth, bufferHeight;
        size_t tiles;
    } cases[] = {
        {64, 64, 192, 192, 16}, {65, 65, 256, 256, 25}, {65, 64, 256, 192, 20},
        {64, 65, 192, 256, 20}, {129, 1, 320, 192, 24}, {1, 129, 192, 320, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        HostRef sized = newSurface(0, 0, c.width, c.height);
        size_t count = 0;
        host().setHandler(sized, "PaintTile", [&](HostRef, const std::vector<Value>&) { ++count; });
        host().call(sized, "Update");
        ASSERT_NE(surface(sized)->TileBuffer, nullptr);
        EXPECT_EQ(surface(sized)->TileBuffer->width, c.bufferWidth);
        EXPECT_EQ(surface(sized)->TileBuffer->height, c.bufferHeight);
        EXPECT_EQ(count, c.tiles);
        host().closeControl(sized);
    }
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

// The origins may reach 0 and 128 exactly without a shift; one pixel further shifts the
// buffer by a tile and paints the uncovered column or row.
TEST_F(Tiles, TheOriginsReachBothEndsOfTheMarginWithoutAShift) {
    struct Case {
        int32_t dx, dy;
        int32_t originX, originY;
        std::vector<Tile> tiles;
    };
    std::vector<Tile> bottomRow;
    for (int32_t c = -1; c <= 5; ++c) bottomRow.push_back({c, 4});
    const Case cases[] = {
        {64, 0, 128, 64, {}},
        {0, 64, 64, 128, {}},
        {-64, 0, 0, 64, {}},
        {0, -64, 64, 0, {}},
        {65, 0, 65, 64, column(5, -1, 4)},
        {0, 65, 64, 65, bottomRow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Scroll(" << c.dx << ", " << c.dy << ")");
        renew();
        build();
        scroll(c.dx, c.dy);
        EXPECT_EQ(state()->TileOriginX, c.originX);
        EXPECT_EQ(state()->TileOriginY, c.originY);
        EXPECT_EQ(painted, c.tiles);
    }
}

// A scroll too far for the stepwise wrap moves the view all the same: the buffer is
// painted afresh with its left edge on the tile boundary that puts the origin at 128.
TEST_F(Tiles, AFarScrollMovesTheViewAndPaintsTheBufferThere) {
    build();
    scroll(40000, 0);
    EXPECT_EQ(state()->ScrollX, 40000);
    EXPECT_EQ(state()->ScrollY, 0);
    EXPECT_EQ(state()->TileOriginX, 128);
    ASSERT_EQ(painted.size(), 42u);
    EXPECT_EQ(painted.front(), Tile(623, -1)) << "surface x 40000 - 128 = 623 x 64";
    EXPECT_EQ(painted.back(), Tile(629, 4));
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
    int32_t scrollX = 0, scrollY = 0;
    for (auto [dx, dy] : {std::pair{INT32_MAX, 0}, std::pair{0, INT32_MIN}, std::pair{40000, -40000}}) {
        events = 0;
        scroll(dx, dy);
        scrollX = wrap::add32(scrollX, dx), scrollY = wrap::add32(scrollY, dy);
        EXPECT_EQ(state()->ScrollX, scrollX);
        EXPECT_EQ(state()->ScrollY, scrollY);
        EXPECT_EQ(events, 42) << "one fresh painting of the buffer";
        EXPECT_GE(state()->TileOriginX, 0);
        EXPECT_LE(state()->TileOriginX, 128);
        reference::Scene scene;
        scene.width = 256, scene.height = 192, scene.depth = 32, scene.backdrop = backdrop;
        scene.scrollX = scrollX, scene.scrollY = scrollY;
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

// A PaintTile handler that has the buffers rebuilt (a Backdrop or Depth set) while Scroll
// paints the column or row it uncovered: the rebuild paints the whole buffer where the view
// is then, and the scroll does not go on as if it still had the buffers it began with,
// which the new ones may well resemble down to their address.
TEST_F(Tiles, ARebuildInsideAScrollsPaintingLeavesTheFrameWhole) {
    struct Case {
        const char* name;
        int32_t dx, dy;
        int depth;  // set by the handler; 0: the Backdrop set again instead
    };
    for (const Case& c : {Case{"backdrop, right", 70, 0, 0}, Case{"backdrop, up", 0, -65, 0},
                          Case{"depth, left", -70, 0, 16}, Case{"depth, down", 0, 70, 8}}) {
        SCOPED_TRACE(c.name);
        renew();
        // A handler from the first build on, so the tile picture it draws through exists
        // before the bitmaps are counted.
        host().setHandler(control, "PaintTile", [](HostRef, const std::vector<Value>&) {});
        host().set(control, "Depth", Value::of(32));
        HostRef backdrop = picture(48, 40, 0);
        uint32_t* bits = host().pictureBits(backdrop);
        for (int i = 0; i < 48 * 40; ++i) bits[i] = (i * 2246822519u) & 0x00FFFFFF;
        host().set(control, "Backdrop", Value::object(backdrop, ValueType::Picture));
        build();
        const int bitmapsBefore = host::platform::liveBitmaps();  // -1 where not counted
        bool done = false;
        host().setHandler(control, "PaintTile", [&](HostRef surfaceControl, const std::vector<Value>&) {
            if (done) return;
            done = true;
            if (c.depth != 0) {
                host().set(surfaceControl, "Depth", Value::of(c.depth));
            } else {
                host().set(surfaceControl, "Backdrop", Value::object(backdrop, ValueType::Picture));
            }
        });
        scroll(c.dx, c.dy);
        ASSERT_TRUE(done) << "the scroll painted a tile";
        host().call(control, "Update");
        reference::Scene scene;
        scene.width = 256, scene.height = 192, scene.depth = c.depth != 0 ? c.depth : 32, scene.backdrop = backdrop;
        scene.scrollX = state()->ScrollX, scene.scrollY = state()->ScrollY;
        int x = -1, y = -1;
        EXPECT_EQ(reference::differences(reference::capture(window(), 0, 0, 256, 192), reference::compose(host(), scene),
                                         256, &x, &y),
                  0u)
            << "first at " << x << "," << y;
        EXPECT_EQ(host::platform::liveBitmaps(), bitmapsBefore) << "the rebuild gave back every buffer it replaced";
        host().unlock(backdrop);
    }
}

// Tiles anywhere on the plane. The handler paints each tile in a colour of its event's
// (xpos, ypos); the tile buffer, as the view shows it at both ends of the margin, must
// hold every tile in its colour at its place, whether the view was placed there by a
// write of ScrollX and ScrollY, reached by one Scroll or by steps across the 16-bit
// index edges, and a tile repainted through PaintTile lands at its own place only.
class FarTiles : public Tiles {
protected:
    static constexpr uint32_t kMarker = 0x00FF00FF, kFolded = 0x0000FFFF;
    HostRef ink = nullptr;                     // a 64 x 64 picture, refilled for each tile
    std::map<Tile, uint32_t> marked;           // (xpos, ypos) as 16-bit values: repainted tiles
    uint32_t nextInk = 0;                      // 0: the tile's own colour

    static uint32_t colourOf(int32_t xpos, int32_t ypos) {
        return 0x00400000u | (uint32_t(xpos) & 0xFF) << 8 | (uint32_t(ypos) & 0xFF);
    }
    void SetUp() override {
        Tiles::SetUp();
        ink = picture(64, 64);
        renew();
    }
    // A fresh 256 x 192 surface at depth 32 in place of the last one.
    void renew() {
        Tiles::renew();
        host().set(control, "Depth", Value::of(32));
        marked.clear();
        host().setHandler(control, "PaintTile", [this](HostRef, const std::vector<Value>& args) {
            painted.push_back({args[1].integer, args[2].integer});
            const uint32_t c = nextInk != 0 ? nextInk : colourOf(args[1].integer, args[2].integer);
            uint32_t* bits = host().pictureBits(ink);
            for (int i = 0; i < 64 * 64; ++i) bits[i] = c;
            BitBlt(host().graphicsDC(args[0].ref), 0, 0, 64, 64, host().pictureDC(ink), 0, 0, SRCCOPY);
        });
    }
    void TearDown() override {
        host().unlock(ink);
        Tiles::TearDown();
    }

    // What the view shows at (scrollX, scrollY): each pixel in the colour of the tile
    // under it, tile indices taken from 32-bit surface coordinates.
    std::vector<uint32_t> expectedView(int32_t scrollX, int32_t scrollY) {
        std::vector<uint32_t> view(256 * 192);
        for (int y = 0; y < 192; ++y) {
            const int16_t row = wrap::low16(wrap::floorDiv64(wrap::add32(scrollY, y)));
            for (int x = 0; x < 256; ++x) {
                const int16_t column = wrap::low16(wrap::floorDiv64(wrap::add32(scrollX, x)));
                auto m = marked.find({column, row});
                view[size_t(y) * 256 + x] = m != marked.end() ? m->second : colourOf(column, row);
            }
        }
        return view;
    }
    void expectView(int32_t scrollX, int32_t scrollY, const char* where) {
        int x = -1, y = -1;
        EXPECT_EQ(reference::differences(reference::capture(window(), 0, 0, 256, 192), expectedView(scrollX, scrollY), 256, &x,
                                         &y),
                  0u)
            << where << ": first at " << x << "," << y;
    }
    // The view at (scrollX, scrollY), then the whole tile buffer: the view moved to the
    // margin's two ends, which paints no tile, and back.
    void expectEveryTile(int32_t scrollX, int32_t scrollY) {
        ASSERT_EQ(state()->ScrollX, scrollX);
        ASSERT_EQ(state()->ScrollY, scrollY);
        host().call(control, "Update");
        expectView(scrollX, scrollY, "view");
        painted.clear();
        const int32_t ox = state()->TileOriginX, oy = state()->TileOriginY;
        scroll(-ox, -oy);
        expectView(wrap::sub32(scrollX, ox), wrap::sub32(scrollY, oy), "buffer's top-left");
        scroll(128, 128);
        expectView(wrap::sub32(scrollX, ox - 128), wrap::sub32(scrollY, oy - 128), "buffer's bottom-right");
        scroll(ox - 128, oy - 128);
        EXPECT_TRUE(painted.empty()) << "the margin holds the view without painting";
    }
};

TEST_F(FarTiles, EveryTileLandsAtItsPlaceAtAnyScrollPosition) {
    enum class Way { Placed, Scrolled, Stepped };
    struct Place {
        int32_t x, y;
    };
    const Place places[] = {
        {0, 0},
        {32767, -32769},                  // pixel positions past 16 bits
        {1000000, 0},                     // column 15,624
        {2097088, 0},                     // column 32,767 at the view's left edge
        {2097152 - 100, -2097152 - 30},   // columns 32,766 to 32,770; rows -32,769 to -32,766
        {-2097152 + 50, 2097152 - 64},    // columns -32,768 and -32,767; rows 32,767 to 32,770
        {3000000, 0},
        {4194304 + 10, -4194304 - 10},    // 65,536 columns away: the 16-bit indices come round
        {2000000000, -2000000000},
        {INT32_MAX - 100, INT32_MIN + 50},  // the view runs across the 32-bit wrap
        {INT32_MIN + 20, INT32_MAX - 300},
    };
    for (Way way : {Way::Placed, Way::Scrolled, Way::Stepped}) {
        for (const Place& p : places) {
            SCOPED_TRACE(testing::Message() << "way " << int(way) << " at " << p.x << "," << p.y);
            renew();
            int32_t x = p.x, y = p.y;
            if (way == Way::Placed) {
                host().set(control, "ScrollX", Value::of(p.x));
                host().set(control, "ScrollY", Value::of(p.y));
                host().call(control, "Update");  // the first build paints where the view lies
            } else {
                host().call(control, "Update");
                if (way == Way::Scrolled) {
                    scroll(p.x, p.y);
                } else {
                    // Three wraps each way, each painting a column and a row.
                    scroll(wrap::sub32(p.x, 200), wrap::sub32(p.y, 200));
                    for (int k = 0; k < 3; ++k) scroll(70, 70);
                    x = wrap::add32(p.x, 10), y = wrap::add32(p.y, 10);
                }
            }
            expectEveryTile(x, y);

            // The tile under view (100, 100) repainted; tiles whose places lie 65,536 pixels
            // or 65,536 tiles away (what 16-bit positions or indices would fold onto it)
            // raise their events and change nothing.
            const int32_t column = wrap::floorDiv64(wrap::add32(x, 100)), row = wrap::floorDiv64(wrap::add32(y, 100));
            auto paintTile = [&](int32_t c, int32_t r, uint32_t colour) {
                nextInk = colour;
                painted.clear();
                host().call(control, "PaintTile", {Value::of(c), Value::of(r)});
                EXPECT_EQ(painted, (std::vector<Tile>{{wrap::low16(c), wrap::low16(r)}}));
                nextInk = 0;
            };
            paintTile(column, row, kMarker);
            marked[{wrap::low16(column), wrap::low16(row)}] = kMarker;
            for (auto [dc, dr] : {std::pair{1024, 0}, std::pair{0, -1024}, std::pair{65536, 0}, std::pair{-65536, 65536}}) {
                paintTile(wrap::add32(column, dc), wrap::add32(row, dr), kFolded);
            }
            expectEveryTile(x, y);
        }
    }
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
            const SpriteState* st = list.Item<SpriteState>(i);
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

namespace {

// Backdrops smaller than a tile. A tiled copy costs a blit per piece and a piece is at most
// the source's size, so the surface tiles such a backdrop from a copy of it repeated to at
// least a tile each way. What must hold: the pixels are those of tiling the picture itself
// (BackdropMode::AsGiven, the plain twin) at every scroll position, the 16-bit phase of far
// positions included, and a painting costs a few blits per tile, not one per pixel.
class SmallBackdrops : public ModuleTest {
protected:
    SmallBackdrops() : ModuleTest(linkedModule()) {}
    static constexpr int kWidth = 256, kHeight = 192, kTwinLeft = 300;

    // Pixel (x, y) of a w x h backdrop: distinct neighbours, so a wrong phase shows.
    static HostRef patterned(host::Host& h, int w, int h_) {
        HostRef p = h.newPicture(w, h_, 0);
        uint32_t* bits = h.pictureBits(p);
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w; ++x) bits[y * w + x] = (uint32_t(x * 37 + y * 101) * 2654435761u >> 8) & 0x00FFFFFF;
        return p;
    }
    // A surface at `left` with the backdrop at `depth`, its view placed at (x, y) before the
    // buffers are built there.
    HostRef surfaceAt(int left, int depth, HostRef backdrop, int32_t x, int32_t y) {
        HostRef c = newSurface(left, 0, kWidth, kHeight);
        host().set(c, "Depth", Value::of(depth));
        host().set(c, "ScrollX", Value::of(x));
        host().set(c, "ScrollY", Value::of(y));
        host().set(c, "Backdrop", Value::object(backdrop, ValueType::Picture));
        host().call(c, "Update");
        return c;
    }
    void scroll(HostRef c, int32_t dx, int32_t dy) { host().call(c, "Scroll", {Value::of(dx), Value::of(dy)}); }
    std::vector<uint32_t> view(int left) { return reference::capture(window(), left, 0, kWidth, kHeight); }
};

TEST_F(SmallBackdrops, ShowThePicturesOwnTilingAtEveryScrollPosition) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{1, 1}, {3, 5}, {7, 1}, {1, 13}, {63, 2}, {65, 3}, {2, 100}};
    struct Place {
        int32_t x, y;
    };
    const Place places[] = {
        {0, 0},
        {-1, -1},
        {32767 - 100, -32768 + 30},          // tile positions past 16 bits: the phase of the cut value
        {2097152 - 100, -2097152 - 30},      // tile indices across 32,767 / -32,768
        {INT32_MAX - 100, INT32_MIN + 50},   // the view across the 32-bit wrap
    };
    // Within the margin, a wrap each way, two wraps back, a far scroll (a fresh painting).
    const std::pair<int32_t, int32_t> steps[] = {{-1, 0}, {37, -65}, {70, 70}, {-130, 3}, {40000, -40000}, {5, -5}};
    struct Case {
        int depth;
        const Place* place;
    };
    std::vector<Case> cases;
    for (const Place& p : places) cases.push_back({32, &p});
    for (int depth : {8, 16, 0}) cases.push_back({depth, &places[0]});
    for (const Size& size : sizes) {
        HostRef backdrop = patterned(host(), size.w, size.h);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << " at depth " << c.depth << ", view placed at "
                                            << c.place->x << "," << c.place->y);
            HostRef repeated = surfaceAt(0, c.depth, backdrop, c.place->x, c.place->y);
            HostRef twin = nullptr;
            {
                PathSwitch asGiven(BackdropMode::AsGiven);
                twin = surfaceAt(kTwinLeft, c.depth, backdrop, c.place->x, c.place->y);
            }
            ASSERT_NE(surface(repeated)->BackdropBitmap, nullptr);
            ASSERT_NE(surface(twin)->BackdropBitmap, nullptr);
            EXPECT_EQ(surface(twin)->BackdropBitmap->width, size.w);
            EXPECT_GE(surface(repeated)->BackdropBitmap->width, 64);
            EXPECT_GE(surface(repeated)->BackdropBitmap->height, 64);
            int32_t x = c.place->x, y = c.place->y;
            for (size_t i = 0; i <= std::size(steps); ++i) {
                if (i > 0) {
                    const auto [dx, dy] = steps[i - 1];
                    scroll(repeated, dx, dy);
                    scroll(twin, dx, dy);
                    x = wrap::add32(x, dx), y = wrap::add32(y, dy);
                }
                SCOPED_TRACE(testing::Message() << "after step " << i << ", view at " << x << "," << y);
                ASSERT_EQ(surface(repeated)->ScrollX, x);
                ASSERT_EQ(surface(twin)->ScrollY, y);
                const std::vector<uint32_t> shown = view(0);
                int fx = -1, fy = -1;
                EXPECT_EQ(reference::differences(shown, view(kTwinLeft), kWidth, &fx, &fy), 0u)
                    << "first at " << fx << "," << fy;
                // From the start, before the far scroll, nothing is cut to 16 bits and the
                // buffer is aligned to the tiles (a view placed at -1 is not, so a wrap then
                // leaves a strip as it was): the picture repeated from surface (0, 0).
                if (c.place == &places[0] && i + 1 < std::size(steps)) {
                    reference::Scene scene;
                    // Depth 0 is the display's 32-bit format.
                    scene.width = kWidth, scene.height = kHeight, scene.depth = c.depth == 0 ? 32 : c.depth;
                    scene.backdrop = backdrop;
                    scene.scrollX = x, scene.scrollY = y;
                    EXPECT_EQ(reference::differences(shown, reference::compose(host(), scene), kWidth, &fx, &fy), 0u)
                        << "first at " << fx << "," << fy;
                }
            }
            host().closeControl(repeated);
            host().closeControl(twin);
        }
        host().unlock(backdrop);
    }
}

// Each bitmap of a build refused in turn, the repeated copy's among them: where the
// picture's own bitmap was made, the backdrop shows right, from it when the copy is missing.
TEST_F(SmallBackdrops, AMissingRepeatedCopyLeavesThePicturesOwnTiling) {
    if (!host::platform::faultsAvailable()) GTEST_SKIP() << "the real system cannot be told to fail";
    HostRef backdrop = patterned(host(), 3, 5);
    reference::Scene scene;
    scene.width = kWidth, scene.height = kHeight, scene.depth = 32, scene.backdrop = backdrop;
    bool sawCopyMissing = false;
    for (int nth = 1; nth <= 6; ++nth) {
        SCOPED_TRACE(testing::Message() << "DIB section " << nth << " refused");
        HostRef control = newSurface(0, 0, kWidth, kHeight);
        host().set(control, "Depth", Value::of(32));
        host().set(control, "Backdrop", Value::object(backdrop, ValueType::Picture));
        host::platform::failCall("CreateDIBSection", nth);
        host().call(control, "Update");
        const bool fired = host::platform::faultPending("CreateDIBSection") == 0;
        host::platform::failCall("CreateDIBSection", 0);
        const SurfaceState* s = surface(control);
        // Without the picture's own pixels (or a buffer) there is no backdrop to show.
        if (s->FrameBuffer != nullptr && s->BackdropBitmap != nullptr && s->BackdropBitmap->colourBitmap != nullptr) {
            if (fired && s->BackdropBitmap->width == 3) sawCopyMissing = true;
            EXPECT_EQ(reference::differences(view(0), reference::compose(host(), scene), kWidth), 0u);
        }
        host().closeControl(control);
    }
    EXPECT_TRUE(sawCopyMissing) << "one of the refusals was the repeated copy's";
    host().unlock(backdrop);
}

#if !defined(_WIN32)
void countBlit(void* context, int, int, int, int) { ++*static_cast<int*>(context); }
#endif

// Blits onto the tile buffer while tiles are painted: a few per tile whatever the
// backdrop's size (the picture's own tiling, for contrast, costs one per pixel).
TEST_F(SmallBackdrops, CostAFewBlitsPerTilePainted) {
#if defined(_WIN32)
    GTEST_SKIP() << "blits are counted by the software platform";
#else
    struct Case {
        int w, h;
        BackdropMode mode;
        int leastPerTile, mostPerTile;
    };
    const Case cases[] = {
        {1, 1, BackdropMode::Repeated, 0, 4},  {3, 5, BackdropMode::Repeated, 0, 4},
        {63, 2, BackdropMode::Repeated, 0, 4}, {1, 100, BackdropMode::Repeated, 0, 4},
        {1, 1, BackdropMode::AsGiven, 64 * 64, 64 * 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << (c.mode == BackdropMode::AsGiven ? " as given" : ""));
        HostRef backdrop = patterned(host(), c.w, c.h);
        HostRef control = nullptr;
        {
            PathSwitch mode(c.mode);
            control = surfaceAt(0, 32, backdrop, 0, 0);
        }
        OffscreenBitmap* tiles = surface(control)->TileBuffer;
        ASSERT_NE(tiles, nullptr);
        int blits = 0;
        SoftObserveBlits(tiles->colourDC(""), countBlit, &blits);
        // A wrap: the buffer's one shift, then a column of 6 tiles (5 inside the buffer).
        // The method PaintTile: 1 tile. A far scroll: all 42 tiles (30 inside the buffer).
        struct Step {
            const char* what;
            std::function<void()> run;
            int tilesInside, otherBlits;
        };
        const Step steps[] = {
            {"a wrap", [&] { scroll(control, 70, 0); }, 5, 1},
            {"PaintTile", [&] { host().call(control, "PaintTile", {Value::of(2), Value::of(1)}); }, 1, 0},
            {"a far scroll", [&] { scroll(control, 40000, -40000); }, 30, 0},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            blits = 0;
            step.run();
            ASSERT_EQ(surface(control)->TileBuffer, tiles) << "no rebuild";
            EXPECT_GE(blits, step.tilesInside * c.leastPerTile + step.otherBlits);
            EXPECT_LE(blits, step.tilesInside * c.mostPerTile + step.otherBlits);
        }
        SoftObserveBlits(nullptr, nullptr, nullptr);
        host().closeControl(control);
        host().unlock(backdrop);
    }
#endif
}

}  // namespace
