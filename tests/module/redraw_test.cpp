// The redraw engine seen on the window: what is composed and which cells reach the screen.
//
// And a from-scratch reference after every frame of random scenes.
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "module/bitmap/offscreen_bitmap.h"
#include "module/surface/redraw.h"
#include "module/surface/surface_engine.h"
#include "tests/support/module_fixture.h"
#include "tests/support/reference_frame.h"

namespace {

using host::Value;
using host::ValueType;

// The tests flood the window with this colour and count what is left of it: a pixel still magenta
// was not presented since the fill. That holds only while no picture or background in a counting
// test is itself magenta, so keep this colour out of them. Comparisons mask with 0xFFFFFF because
// the top byte carries no colour.
constexpr uint32_t kMagenta = 0x00FF00FF;

// Fixture for the tests that read the result off the window. Its helpers take coordinates relative
// to the control where a control may sit away from the window's origin, and a sprite's new state
// is looked for on the window only after an update or a paint.
class Redraw : public ModuleTest {
protected:
    // A picture with a transparent (white) border of one pixel around a solid core.
    HostRef framedPicture(int w, int h, uint32_t colour) {
        HostRef pic = picture(w, h, 0x00FFFFFF);
        uint32_t* bits = host().pictureBits(pic);
        // Both loops leave out the first and last row and column, so a 10x10 picture keeps an 8x8
        // core at 1..8. Sampled pixels must lie in that core: on the border the layer below shows
        // through. Rows follow one another with a stride of w and no padding.
        for (int y = 1; y < h - 1; ++y) {
            for (int x = 1; x < w - 1; ++x) bits[y * w + x] = colour;
        }
        return pic;
    }
    void update(HostRef control) { host().call(control, "Update"); }
    // Changes the two properties only; nothing here redraws, so a test must call update before it
    // looks for the sprite at its new place.
    void move(HostRef s, int x, int y) {
        host().set(s, "X", Value::of(x));
        host().set(s, "Y", Value::of(y));
    }
    // Window pixels of the control's area that still show the magenta fill.
    int untouched(int left, int top, int x0, int y0, int x1, int y1) {
        // The rectangle is half open and relative to (left, top), so a full control of 300x200
        // gives 60000 when nothing was presented and 0 when all of it was.
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) count += (window().pixel(left + x, top + y) & 0xFFFFFF) == kMagenta;
        }
        return count;
    }
    const SurfaceState* state(HostRef control) { return surface(control); }
    bool allClean(HostRef control) {
        const SurfaceState* s = state(control);
        // A cell of 0 is clean. With zero columns or rows the loop does not run, so GridCells may
        // be null and the answer is true.
        for (int i = 0; i < s->GridColumns * s->GridRows; ++i) {
            if (s->GridCells[i] != 0) return false;
        }
        return true;
    }
};

// After whatever the last frame showed, an Update with nothing changed presents nothing:
// the window, filled with one colour since, keeps every pixel of it.
TEST_F(Redraw, AnUpdateWithNothingChangedPresentsNothing) {
    // One way to alter the last frame before the idle updates. The change gets the control and the
    // lower of two overlapping sprites, so that redrawing the low one also involves the one above
    // it.
    struct Case {
        const char* name;
        std::function<void(HostRef control, HostRef sprite)> change;  // before the last frame
    };
    const Case cases[] = {
        {"still sprites", [](HostRef, HostRef) {}},
        {"a sprite moved", [this](HostRef, HostRef s) { move(s, 60, 70); }},
        {"a sprite lost its image", [this](HostRef, HostRef s) { host().set(s, "Image", Value::object(nullptr, ValueType::Picture)); }},
        {"a sprite closed", [this](HostRef, HostRef s) { host().call(s, "Close"); }},
        {"scrolled", [this](HostRef c, HostRef) { host().call(c, "Scroll", {Value::of(7), Value::of(-3)}); }},
        {"a tile repainted", [this](HostRef c, HostRef) { host().call(c, "PaintTile", {Value::of(1), Value::of(1)}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRef control = newSurface(0, 0, 300, 200);
        HostRef pic = framedPicture(20, 20, 0x000000FF);
        HostRef low = newSprite(control, pic, 50, 60);
        HostRef high = newSprite(control, pic, 55, 65);
        // The first update shows both sprites, the second shows the change, and only then is the
        // window filled. Filling earlier would count the change's own presentation as a failure.
        update(control);
        c.change(control, low);
        update(control);
        window().fill(kMagenta);
        // Two idle updates, not one: neither the update straight after the changed frame nor the
        // one after an idle frame may present anything.
        update(control);
        update(control);
        EXPECT_EQ(untouched(0, 0, 0, 0, 300, 200), 300 * 200);
        host().closeControl(control);
        // The references taken by the test are still held here, also in the case where the low
        // sprite was closed, so each is given back once whatever the change did.
        for (HostRef r : {low, high, pic}) host().unlock(r);
    }
}

// The grid follows from cells of 128 pixels, rounded up: 300 / 128 gives 3 columns and 200 / 128
// gives 2 rows. The control covers x 5..304, so 4 and 305 are the nearest pixels outside it.
TEST_F(Redraw, FirstUpdatePresentsTheWholeFrameAndLeavesEveryCellClean) {
    window().fill(kMagenta);
    HostRef control = newSurface(5, 7, 300, 200);
    update(control);
    EXPECT_EQ(untouched(5, 7, 0, 0, 300, 200), 0);
    EXPECT_EQ(window().pixel(4, 7) & 0xFFFFFF, kMagenta) << "nothing outside the control";
    EXPECT_EQ(window().pixel(305, 7) & 0xFFFFFF, kMagenta);
    EXPECT_EQ(state(control)->GridColumns, 3);
    EXPECT_EQ(state(control)->GridRows, 2);
    EXPECT_TRUE(allClean(control));
}

// The sprite covers x 140..149 before and 143..152 after, y 20..31 in all, well inside the cell at
// x 128..255, y 0..127. Presentation goes by whole cells, so all of that cell loses its magenta,
// not just the sprite's rectangle.
TEST_F(Redraw, ASmallMoveInsideOneCellPresentsExactlyThatCell) {
    HostRef control = newSurface(0, 0, 300, 200);
    HostRef s = newSprite(control, framedPicture(10, 10, 0x000000FF), 140, 20);
    update(control);
    window().fill(kMagenta);
    move(s, 143, 22);
    update(control);
    // The other three areas are the columns left and right of the cell and the part of its own
    // column below it: 25600 + 8800 + 9216 pixels that must all stay magenta.
    EXPECT_EQ(untouched(0, 0, 128, 0, 256, 128), 0) << "cell (1, 0) presented";
    EXPECT_EQ(untouched(0, 0, 0, 0, 128, 200) + untouched(0, 0, 256, 0, 300, 200) + untouched(0, 0, 128, 128, 256, 200),
              128 * 200 + 44 * 200 + 128 * 72)
        << "no other cell";
    EXPECT_EQ(window().pixel(145, 25) & 0xFFFFFF, 0x0000FFu);
}

// The third column starts at 256 and would reach 384, but the control ends at 300, which leaves
// 300 - 256 = 44 pixels to present.
TEST_F(Redraw, ThirdColumnCellsOfA300PixelControlArePresented44PixelsWide) {
    HostRef control = newSurface(0, 0, 300, 100);
    HostRef s = newSprite(control, framedPicture(8, 8, 0x0000FF00), 270, 10);
    update(control);
    window().fill(kMagenta);
    move(s, 272, 10);
    update(control);
    EXPECT_EQ(untouched(0, 0, 256, 0, 300, 100), 0);
    EXPECT_EQ(untouched(0, 0, 300, 0, 320, 100), 20 * 100) << "clipped at the control's right edge";
}

// After the move the low sprite covers x 35..54 and the high one 40..59. Only the low one changed,
// so the high one must be drawn again because of the overlap. Pixel 45 lies in both cores, pixel
// 37 in the low one's alone.
TEST_F(Redraw, ALowSpriteMovingUnderAHighOneGetsTheHighOneRedrawn) {
    HostRef control = newSurface();
    HostRef low = newSprite(control, framedPicture(20, 20, 0x00FF0000), 0, 50);
    HostRef high = newSprite(control, framedPicture(20, 20, 0x000000FF), 40, 50);
    update(control);
    move(low, 35, 50);
    update(control);
    EXPECT_EQ(window().pixel(45, 55) & 0xFFFFFF, 0x0000FFu) << "the high sprite stays on top";
    EXPECT_EQ(window().pixel(37, 55) & 0xFFFFFF, 0x00FF0000u);
    (void)high;
}

// The reverse case: erasing the high sprite's old place, x 35..54, also wipes part of the low
// sprite at 30..49, which did not move itself and has to be drawn again. Pixel 45 lies in that
// shared part.
TEST_F(Redraw, AHighSpriteMovingOffALowOneGetsTheLowOneRedrawn) {
    HostRef control = newSurface();
    newSprite(control, framedPicture(20, 20, 0x00FF0000), 30, 50);
    HostRef high = newSprite(control, framedPicture(20, 20, 0x000000FF), 35, 50);
    update(control);
    move(high, 100, 50);
    update(control);
    EXPECT_EQ(window().pixel(45, 55) & 0xFFFFFF, 0x00FF0000u) << "the low sprite shows again";
}

TEST_F(Redraw, EqualPrioritiesKeepTheListOrder) {
    HostRef control = newSurface();
    HostRef a = newSprite(control, framedPicture(20, 20, 0x00FF0000), 30, 50);
    host().set(a, "Priority", Value::of(3));
    HostRef b = newSprite(control, framedPicture(20, 20, 0x000000FF), 35, 50);
    host().set(b, "Priority", Value::of(3));  // lowered to equal: stays after a, drawn above it
    update(control);
    // Pixel 40 lies in both cores, a's at 31..48 and b's at 36..53, so it tells which sprite was
    // drawn last, before and after the move.
    ASSERT_EQ(window().pixel(40, 55) & 0xFFFFFF, 0x0000FFu);
    move(a, 31, 50);  // redrawn: the later sprite of equal priority must stay above it
    update(control);
    EXPECT_EQ(window().pixel(40, 55) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(Redraw, ASpriteThatLosesItsPictureRightAfterComingIntoViewIsErased) {
    HostRef control = newSurface();
    HostRef pic = framedPicture(10, 10, 0x00FF0000);
    // The right edge is at -100 + 10 = -90, so the first update has nothing of this sprite to show
    // and the second is the first to draw it.
    HostRef s = newSprite(control, pic, -100, 20);
    update(control);  // out of view
    move(s, 20, 20);
    update(control);  // drawn
    ASSERT_EQ(window().pixel(25, 25) & 0xFFFFFF, 0x00FF0000u);
    // The sprite no longer has a picture at the next update, yet the place it was drawn at must go
    // back to the black background.
    host().set(s, "Image", Value::object(nullptr, ValueType::Picture));
    update(control);
    EXPECT_EQ(window().pixel(25, 25) & 0xFFFFFF, 0u) << "no ghost";
}

// The right edge is -10 + 10 = 0, which touches the view without putting a pixel in it. The test
// for being in view counts that touch, so the sprite is flagged visible and its drawn position
// recorded.
TEST_F(Redraw, ARightEdgeOnTheViewsLeftEdgeIsVisibleButMarksNoCell) {
    HostRef control = newSurface();
    HostRef s = newSprite(control, framedPicture(10, 10, 0x00FF0000), -10, 20);
    update(control);
    EXPECT_EQ(sprite(s)->Visible, 1);
    EXPECT_EQ(sprite(s)->DrawnX, -10);
    EXPECT_TRUE(allClean(control));
}

// A width of 0 gives 0 columns and no cell block at all, and an update must get through with
// GridCells null even though a sprite exists.
TEST_F(Redraw, ZeroSizedControlHasNoCells) {
    HostRef control = newSurface(0, 0, 0, 50);
    newSprite(control, framedPicture(10, 10, 0x00FF0000), 1, 1);
    update(control);
    EXPECT_EQ(state(control)->GridCells, nullptr);
    EXPECT_EQ(state(control)->GridColumns, 0);
}

TEST_F(Redraw, PresentationAfterAResizeStaysInsideTheControl) {
    window().fill(kMagenta);
    HostRef control = newSurface(0, 0, 200, 100);
    update(control);
    host().setBounds(control, 0, 0, 100, 100);  // smaller, not yet seen by a rebuild
    // The earlier update drew x 100..199 when the control was still wide. This fill wipes that, so
    // any pixel missing from the strip was drawn after the control shrank.
    window().fill(kMagenta);
    host().set(control, "ScrollX", Value::of(1));  // no module code runs
    // x 150..159 is inside the old width of 200 but wholly outside the new one of 100, so
    // presenting by the old size would show up in the strip. The count is taken straight after
    // Scroll, with no update between.
    HostRef s = newSprite(control, framedPicture(10, 10, 0x00FF0000), 150, 10);
    host().call(control, "Scroll", {Value::of(1), Value::of(0)});
    EXPECT_EQ(untouched(0, 0, 100, 0, 200, 100), 100 * 100) << "nothing drawn outside the control";
    (void)s;
}

// The paint routine copies the frame buffer as it stands onto the control, at the
// control's place, whole: it runs no update (a sprite moved since is still shown where it
// was drawn) and leaves the dirty cells as they were.
TEST_F(Redraw, PaintCopiesTheComposedFrameOntoTheControl) {
    // An origin away from (0, 0) catches a copy that forgets the control's place on the window.
    const int left = 30, top = 20;
    HostRef control = newSurface(left, top, 256, 192);
    HostRef s = newSprite(control, framedPicture(12, 12, 0x00FF0000), 40, 50);
    update(control);
    move(s, 100, 50);
    host().call(control, "PaintTile", {Value::of(3), Value::of(2)});  // marks cells, draws nothing on the window
    // A copy by value, since GridCells points at the surface's live block; comparing through the
    // pointer alone would compare the block with itself.
    const std::vector<uint8_t> cells(state(control)->GridCells,
                                     state(control)->GridCells + state(control)->GridColumns * state(control)->GridRows);
    window().fill(kMagenta);
    host().paint(control);
    EXPECT_EQ(untouched(left, top, 0, 0, 256, 192), 0) << "the whole control painted";
    EXPECT_EQ(window().pixel(left + 45, top + 55) & 0xFFFFFF, 0x00FF0000u) << "the sprite where it was drawn";
    // Moved to x 100 the core would cover 101..110, so a paint that ran an update first would show
    // red at 105.
    EXPECT_EQ(window().pixel(left + 105, top + 55) & 0xFFFFFF, 0u) << "not where it moved since";
    EXPECT_EQ(untouched(0, 0, 0, 0, 640, top), 640 * top) << "nothing above the control";
    EXPECT_EQ(std::vector<uint8_t>(state(control)->GridCells,
                                   state(control)->GridCells + state(control)->GridColumns * state(control)->GridRows),
              cells);
    host().unlock(s);
}

// A Paint after the control has grown shows it whole: the buffers are rebuilt to the new
// size first, so the part the control gained is painted too.
TEST_F(Redraw, PaintAfterTheControlGrewPaintsTheNewPartToo) {
    // No update runs between the resize and the paint, so the paint alone has to bring the buffers
    // to the new size. Point (250, 120) is outside the old 200x100 in both directions.
    HostRef control = newSurface(0, 0, 200, 100);
    update(control);
    host().setBounds(control, 0, 0, 300, 150);
    window().fill(kMagenta);
    host().paint(control);
    EXPECT_EQ(untouched(0, 0, 0, 0, 300, 150), 0) << "the whole control painted";
    EXPECT_EQ(window().pixel(250, 120) & 0xFFFFFF, 0u) << "the new part shows the (black) tiles";
    EXPECT_EQ(untouched(0, 0, 300, 0, 640, 150), 340 * 150) << "nothing beside it";
}

// Whatever rebuilds the buffers (a new depth, a new backdrop, a resize), the sprites shown
// before it are drawn again into the new frame at the next Update.
TEST_F(Redraw, ASpriteShownBeforeARebuildIsShownAfterIt) {
    // Each entry changes the surface in one way that must lead to new buffers by the next update
    // at the latest. The name serves as the trace and also picks the expected background below.
    const std::vector<std::pair<const char*, std::function<void(HostRef)>>> rebuilds = {
        {"depth", [&](HostRef c) { host().set(c, "Depth", Value::of(32)); }},
        {"backdrop",
         [&](HostRef c) {
             HostRef backdrop = picture(64, 64, 0x000000FF);
             host().set(c, "Backdrop", Value::object(backdrop, ValueType::Picture));
             // The test gives up its reference at once, so what the surface shows later cannot
             // depend on the test keeping the picture.
             host().unlock(backdrop);
         }},
        {"resize", [&](HostRef c) { host().setBounds(c, 0, 0, 300, 200); }},
    };
    for (const auto& [name, rebuild] : rebuilds) {
        SCOPED_TRACE(name);
        HostRef control = newSurface(0, 0, 256, 192);
        HostRef s = newSprite(control, framedPicture(12, 12, 0x00FF0000), 40, 50);
        update(control);
        ASSERT_EQ(window().pixel(45, 55) & 0xFFFFFF, 0x00FF0000u) << "shown before";
        // The counter proves that the test really went through a rebuild; without it, a change
        // that left the old buffers in place would pass unnoticed.
        const uint32_t rebuildsBefore = state(control)->Factory->rebuilds;
        rebuild(control);
        update(control);
        ASSERT_GT(state(control)->Factory->rebuilds, rebuildsBefore) << "the buffers were rebuilt";
        // The fill removes what the update left on the window, so the pixels checked next come
        // from the frame buffer through the paint.
        window().fill(kMagenta);
        host().paint(control);
        EXPECT_EQ(window().pixel(45, 55) & 0xFFFFFF, 0x00FF0000u) << "shown after";
        // Point (20, 20) is clear of the sprite at x 40..51, so it shows the background: blue from
        // the new backdrop, else black. The name is a char pointer, and wrapping it in a string
        // makes the comparison go by text, not by address.
        EXPECT_EQ(window().pixel(20, 20) & 0xFFFFFF, std::string(name) == "backdrop" ? 0x000000FFu : 0u);
        host().unlock(s);
        host().call(control, "Close");
    }
}

TEST_F(Redraw, PaintingAtDesignTimeDrawsNothing) {
    host().setRuntime(false);
    window().fill(kMagenta);
    HostRef control = newSurface();
    host().paint(control);
    EXPECT_EQ(untouched(0, 0, 0, 0, 256, 192), 256 * 192);
}

// Overlap tests wrap in 16 bits.
struct OverlapCase {
    // Positions of two 10x10 sprites, kept in 32 bits as the sprite state holds them; the expected
    // answer is the one after cutting them to 16 bits.
    int32_t ax, ay, bx, by;
    bool overlap;
};

TEST_F(Redraw, OverlapTestsWrapInSixteenBits) {
    OffscreenBitmap a(int16_t{10}, int16_t{10}, int16_t{32});
    OffscreenBitmap b(int16_t{10}, int16_t{10}, int16_t{32});
    // The wrap can deny a real overlap: 32760..32769 and 32765..32774 share five pixels, but the
    // first right edge reads as -32766, below 32765. At the negative end nothing wraps: -32768 +
    // 10 is -32758, past -32763, so those two overlap.
    const std::vector<OverlapCase> cases = {
        {0, 0, 5, 5, true},
        {0, 0, 10, 0, false},          // edges only touch
        {0, 0, 0, 10, false},
        {65536, 0, 5, 5, true},        // 65536 is 0 in 16 bits
        {32760, 0, 32765, 0, false},   // 32760 + 10 wraps to -32766: no longer to the right
        {-32768, 0, -32763, 3, true},
        {70000, 0, 4464, 0, true},     // 70000 is 4464
    };
    // Each case runs through both tests. PositionsOverlap takes the size from the bitmap and
    // DrawnRectsOverlap from the drawn fields, so each pair of states fills in only what its own
    // test reads and the two must agree.
    for (const OverlapCase& c : cases) {
        SpriteState sa{}, sb{};
        sa.X = c.ax, sa.Y = c.ay, sa.Bitmap = &a;
        sb.X = c.bx, sb.Y = c.by, sb.Bitmap = &b;
        EXPECT_EQ(PositionsOverlap(&sa, &sb), c.overlap) << c.ax << "," << c.ay << " " << c.bx << "," << c.by;
        SpriteState da{}, db{};
        da.DrawnX = c.ax, da.DrawnY = c.ay, da.DrawnWidth = 10, da.DrawnHeight = 10;
        db.DrawnX = c.bx, db.DrawnY = c.by, db.DrawnWidth = 10, db.DrawnHeight = 10;
        EXPECT_EQ(DrawnRectsOverlap(&da, &db), c.overlap);
    }
}

// One surface's frame composed inside another's: the Collision, NextFrame and PaintTile
// handlers of a move the sprites of b and update b, in the middle of a's frame (its
// collision pass, the keyboard sample before it, a rebuild's tile painting). Each surface
// composes with storage of its own: after every frame of a both frames are whole.
TEST_F(Redraw, AnUpdateOfOneSurfaceInsideAnothersFrameLeavesBothWhole) {
    const int width = 200, height = 150, leftB = 220;
    // A fixed seed, so that a failing frame comes up again when the test is rerun.
    std::mt19937 random(31);
    std::vector<HostRef> spritesA, spritesB;
    HostRef b = newSurface(leftB, 0, width, height);
    // Moves three picks, possibly the same sprite twice, by -20..20 each way and updates b. It
    // must not run while spritesB is empty, since the pick is a remainder by its size; the
    // NextFrame and PaintTile handlers are set only after the sprites are made.
    auto nudgeAndUpdateB = [&] {
        for (int k = 0; k < 3; ++k) {
            HostRef s = spritesB[random() % spritesB.size()];
            move(s, sprite(s)->X + int(random() % 41) - 20, sprite(s)->Y + int(random() % 41) - 20);
        }
        host().call(b, "Update");
    };
    int collisions = 0;
    HostRef a = host().addControl(window(), "SpriteSurface", 0, 0, width, height,
                                  {{"Collision", [&](HostRef, const std::vector<Value>&) {
                                        // Every fourth collision starts an update of b from within
                                        // a's frame. The handler touches b alone, and no handler
                                        // is set on b here, so the nesting stays one level deep.
                                        if (++collisions % 4 == 0) nudgeAndUpdateB();
                                    }}});
    HostRef backdrop = picture(30, 20, 0);
    uint32_t* bits = host().pictureBits(backdrop);
    // The product is unsigned and wraps without harm. As the factor is odd, the low 24 bits differ
    // for all 600 pixels (0, 0x3779B1, 0x6EF362 and so on), so a tile drawn at the wrong offset
    // cannot match.
    for (int i = 0; i < 30 * 20; ++i) bits[i] = (i * 2654435761u) & 0x00FFFFFF;
    for (HostRef c : {a, b}) {
        host().set(c, "Depth", Value::of(32));
        host().set(c, "Backdrop", Value::object(backdrop, ValueType::Picture));
    }
    for (int i = 0; i < 24; ++i) {
        HostRef pic = framedPicture(10 + int(random() % 30), 10 + int(random() % 30), random() & 0x00FFFFFF);
        spritesA.push_back(newSprite(a, pic, int(random() % 160), int(random() % 110)));
        // Groups 1, 2 and 3 in turn, given to a's sprites only: a is the surface whose Collision
        // handler the test counts.
        host().set(spritesA.back(), "Group", Value::of(1 + i % 3));
        spritesB.push_back(newSprite(b, pic, int(random() % 160), int(random() % 110)));
        host().unlock(pic);
    }
    host().setHandler(a, "NextFrame", [&](HostRef, const std::vector<Value>&) { nudgeAndUpdateB(); });
    host().setHandler(a, "PaintTile", [&](HostRef, const std::vector<Value>& args) {
        // Answers just the events that carry 1 and 1, so that b is not updated for each tile that
        // a paints.
        if (args[1].integer == 1 && args[2].integer == 1) nudgeAndUpdateB();
    });
    // Rebuilds the picture from the surface's own sprite list, in list order, and compares it with
    // the window. It reads current positions, so it holds only when the surface was updated after
    // its last move; nudgeAndUpdateB ends with an update for that reason.
    auto expectWhole = [&](HostRef control, int left, const char* which) {
        reference::Scene scene;
        scene.width = width, scene.height = height, scene.depth = 32, scene.backdrop = backdrop;
        const PointerArray& list = surface(control)->Sprites;
        for (uint32_t i = 0; i < list.Count; ++i) {
            const SpriteState* st = list.Item<SpriteState>(i);
            scene.sprites.push_back({st->X, st->Y, st->Image});
        }
        int x = -1, y = -1;
        EXPECT_EQ(reference::differences(reference::capture(window(), left, 0, width, height),
                                         reference::compose(host(), scene), width, &x, &y),
                  0u)
            << which << ": first at " << x << "," << y;
    };
    for (int frame = 0; frame < 30; ++frame) {
        SCOPED_TRACE(frame);
        for (HostRef s : spritesA) move(s, sprite(s)->X + int(random() % 21) - 10, sprite(s)->Y + int(random() % 21) - 10);
        // Setting the same backdrop again forces new buffers in the middle of the run, which
        // brings a's tile painting, and so its PaintTile handler, into a frame with sprites
        // already shown.
        if (frame == 20) host().set(a, "Backdrop", Value::object(backdrop, ValueType::Picture));  // rebuilds a
        // Only a is updated here; b gets its updates from a's handlers alone, so the check of b
        // also shows that the nested frames were presented.
        update(a);
        expectWhole(a, 0, "a");
        expectWhole(b, leftB, "b");
        // The checks do not stop the test by themselves, so both surfaces are reported for the
        // first bad frame and the later ones, which build on it, are skipped.
        if (HasFailure()) return;
    }
    // Without a collision the update nested in the collision pass would never have been tried, and
    // the test would pass for nothing.
    EXPECT_GT(collisions, 0);
    for (HostRef s : spritesA) host().unlock(s);
    for (HostRef s : spritesB) host().unlock(s);
    host().unlock(backdrop);
}

// Random scenes: after every update the window equals a from-scratch composition.
class RedrawReference : public Redraw, public ::testing::WithParamInterface<int> {};

// Incremental redrawing is checked against drawing everything anew, after each of 120 frames of
// random changes. The seed is 1000 plus the depth, so each depth runs a scene of its own.
TEST_P(RedrawReference, EveryFrameEqualsAFreshComposition) {
    const int depth = GetParam();
    const int width = 300, height = 220, left = 10, top = 6;
    std::mt19937 random(1000 + depth);
    HostRef control = newSurface(left, top, width, height);
    host().set(control, "Depth", Value::of(depth));
    HostRef backdrop = picture(50, 30, 0x00336699);
    uint32_t* bits = host().pictureBits(backdrop);
    for (int i = 0; i < 50 * 30; ++i) bits[i] = (i * 2654435761u) & 0x00FFFFFF;
    host().set(control, "Backdrop", Value::object(backdrop, ValueType::Picture));

    std::vector<HostRef> pictures;
    for (int i = 0; i < 5; ++i) {
        const int w = 6 + int(random() % 40), h = 6 + int(random() % 40);
        HostRef pic = picture(w, h, 0x00FFFFFF);
        uint32_t* p = host().pictureBits(pic);
        // At least about a third of the pixels are white, hence transparent, scattered all over
        // the picture, so errors in masking or drawing order show at single pixels.
        for (int k = 0; k < w * h; ++k) p[k] = random() % 3 == 0 ? 0x00FFFFFF : (random() & 0x00FFFFFF);
        pictures.push_back(pic);
    }
    std::vector<HostRef> sprites;
    auto anyPicture = [&] { return pictures[random() % pictures.size()]; };

    for (int frame = 0; frame < 120; ++frame) {
        SCOPED_TRACE(frame);
        const int ops = 1 + int(random() % 6);
        for (int k = 0; k < ops; ++k) {
            // Out of ten draws two make a sprite, five nudge one by up to 15 pixels, and one each
            // changes an image, closes a sprite or makes a long jump.
            const int op = int(random() % 10);
            // The test for an empty list forces the first operation to make a sprite and keeps the
            // branches below from taking a remainder by zero.
            if (op < 2 || sprites.empty()) {
                // x runs from -40 to 319 and y from -40 to 239 on a control of 300x220, so sprites
                // also start cut off by an edge or fully out of view.
                HostRef s = newSprite(control, anyPicture(), int(random() % 360) - 40, int(random() % 280) - 40);
                host().set(s, "Priority", Value::of(int32_t(random() % 4)));  // before its first drawing
                sprites.push_back(s);
            } else if (op < 7) {
                HostRef s = sprites[random() % sprites.size()];
                move(s, sprite(s)->X + int(random() % 31) - 15, sprite(s)->Y + int(random() % 31) - 15);
            } else if (op == 7) {
                host().set(sprites[random() % sprites.size()], "Image",
                           Value::object(random() % 5 == 0 ? nullptr : anyPicture(), ValueType::Picture));
            } else if (op == 8) {
                HostRef s = sprites[random() % sprites.size()];
                // The sprite stays in the vector with the test's reference held, so later
                // operations may well move, change or close it again; the surface has to take
                // that.
                host().call(s, "Close");
            } else {
                HostRef s = sprites[random() % sprites.size()];
                move(s, int(random() % 600) - 150, int(random() % 500) - 150);  // jump in or out of view
            }
        }
        update(control);
        reference::Scene scene;
        scene.width = width, scene.height = height, scene.depth = depth, scene.backdrop = backdrop;
        // The scene comes from the surface's list because the vector still holds closed sprites
        // and knows only the order of creation, not that of priority.
        const PointerArray& list = surface(control)->Sprites;
        for (uint32_t i = 0; i < list.Count; ++i) {
            const SpriteState* st = list.Item<SpriteState>(i);
            scene.sprites.push_back({st->X, st->Y, st->Image});
        }
        int x = -1, y = -1;
        const size_t diff = reference::differences(reference::capture(window(), left, top, width, height),
                                                   reference::compose(host(), scene), width, &x, &y);
        // Stops at the first bad frame, as later frames are drawn on top of it; x and y then give
        // the place of the first difference.
        ASSERT_EQ(diff, 0u) << "first at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, RedrawReference, ::testing::Values(8, 16, 32));

}  // namespace
