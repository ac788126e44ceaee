// The redraw engine at its limits: refused buffers, negative sizes, deep overlap chains.
//
// Buffers the platform refuses, control rectangles that truncate to negative sizes, and
// overlap chains far deeper than a call stack would take.
#include <vector>

#include "host/platform_faults.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "tests/support/module_fixture.h"
#include "tests/support/reference_frame.h"

namespace {

using host::Value;

constexpr uint32_t kMagenta = 0x00FF00FF;

class RedrawLimits : public ModuleTest {
protected:
    int magentaPixels(int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) count += (window().pixel(x, y) & 0xFFFFFF) == kMagenta;
        return count;
    }
};

// Each buffer of a rebuild refused in turn (the frame buffer's DIB, the tile buffer's):
// the update composes and presents nothing and nothing crashes; once the platform gives
// memory again the next rebuild succeeds and the frame is right.
TEST_F(RedrawLimits, ARefusedBufferSkipsTheFrameAndTheNextRebuildSucceeds) {
    if (!host::platform::faultsAvailable()) GTEST_SKIP() << "the real system cannot be told to fail";
    for (int nth : {1, 2}) {
        SCOPED_TRACE(nth);
        window().fill(kMagenta);
        HostRef control = newSurface(0, 0, 200, 100);
        HostRef pic = picture(10, 10, 0x00FF0000);
        HostRef s = newSprite(control, pic, 20, 20);
        host::platform::failCall("CreateDIBSection", nth);
        host().call(control, "Update");
        EXPECT_EQ(host::platform::faultPending("CreateDIBSection"), 0) << "the fault was reached";
        EXPECT_EQ(surface(control)->FrameBuffer, nullptr);
        EXPECT_EQ(surface(control)->TileBuffer, nullptr);
        EXPECT_EQ(magentaPixels(0, 0, 200, 100), 200 * 100) << "nothing presented";

        host().call(control, "Update");  // the platform gives memory again
        ASSERT_NE(surface(control)->FrameBuffer, nullptr);
        EXPECT_EQ(window().pixel(25, 25) & 0xFFFFFF, 0x00FF0000u);
        EXPECT_EQ(window().pixel(5, 5) & 0xFFFFFF, 0u) << "black background";
        host().unlock(s);
        host().unlock(pic);
        host().closeControl(control);
    }
    EXPECT_EQ(locksBeyondTilePicture(), 0);
}

// A buffer keeps its memory context from its first draw on. One that cannot be made is told
// once ("destDC is nil": the erase that needed it copies nothing) and made at the very next
// blit, so the sprite is drawn at its new place in that same frame, and presented.
TEST_F(RedrawLimits, AKeptContextThatCannotBeMadeIsToldAndMadeAtTheNextBlit) {
    if (!host::platform::faultsAvailable()) GTEST_SKIP() << "the real system cannot be told to fail";
    HostRef control = newSurface(0, 0, 200, 100);
    HostRef pic = picture(10, 10, 0x00FF0000);
    HostRef s = newSprite(control, pic, 20, 20);
    host().call(control, "Update");
    OffscreenBitmap* frame = surface(control)->FrameBuffer;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->contextsHeld(), 1);
    const int dcs = host::platform::liveDCs();
    frame->releaseContexts();
    host().takeDebugOutput();

    host().set(s, "X", Value::of(60));
    host::platform::failCall("CreateCompatibleDC", 1);
    host().call(control, "Update");
    EXPECT_EQ(host::platform::faultPending("CreateCompatibleDC"), 0) << "the fault was reached";
    EXPECT_EQ(host().takeDebugOutput(), "destDC is nil");
    EXPECT_EQ(frame->contextsHeld(), 1) << "made again at the draw after the erase";
    EXPECT_EQ(host::platform::liveDCs(), dcs);
    EXPECT_EQ(window().pixel(65, 25) & 0xFFFFFF, 0x00FF0000u) << "drawn and presented";

    host().set(s, "X", Value::of(100));
    host().call(control, "Update");
    EXPECT_EQ(host().takeDebugOutput(), "");
    EXPECT_EQ(window().pixel(105, 25) & 0xFFFFFF, 0x00FF0000u);
    EXPECT_EQ(window().pixel(65, 25) & 0xFFFFFF, 0u) << "erased through the context made again";
    host().unlock(s);
    host().unlock(pic);
    host().closeControl(control);
    EXPECT_EQ(locksBeyondTilePicture(), 0);
}

// A sprite whose mask the platform refused (either of its two monochrome bitmaps) draws
// nothing, on any depth: its colours never land on the background unmasked, and the
// sprites around it are drawn as ever.
TEST_F(RedrawLimits, ASpriteWhoseMaskWasRefusedDrawsNothing) {
    if (!host::platform::faultsAvailable()) GTEST_SKIP() << "the real system cannot be told to fail";
    for (int depth : {8, 16, 32}) {
        for (int nth : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << ", mask bitmap " << nth);
            HostRef control = newSurface(0, 0, 128, 64);
            host().set(control, "Depth", Value::of(depth));
            HostRef backdrop = picture(64, 64, 0x0000FF00);
            host().set(control, "Backdrop", Value::object(backdrop, host::ValueType::Picture));
            host().call(control, "Update");
            HostRef pic = picture(10, 10, 0x000000FF);
            host::platform::failCall("CreateBitmap", nth);
            HostRef refused = newSprite(control, pic, 10, 10);
            HostRef other = picture(10, 10, 0x000000FF);  // a bitmap of its own, its mask made
            HostRef drawn = newSprite(control, other, 40, 10);
            host().call(control, "Update");
            EXPECT_EQ(host::platform::faultPending("CreateBitmap"), 0) << "the fault was reached";
            EXPECT_EQ(window().pixel(15, 15) & 0xFFFFFF, 0x0000FF00u) << "the backdrop, untouched";
            EXPECT_EQ(window().pixel(45, 15) & 0xFFFFFF, 0x000000FFu) << "the other sprite, drawn";
            host().unlock(refused);
            host().unlock(drawn);
            host().unlock(other);
            host().unlock(pic);
            host().unlock(backdrop);
            host().closeControl(control);
        }
    }
    EXPECT_EQ(locksBeyondTilePicture(), 0);
}

// A control wider than 16 bits: its width truncates to a negative grid size. No cell
// block is made and the surface still runs.
TEST_F(RedrawLimits, ANegativeGridSizeMakesNoCells) {
    HostRef control = newSurface(0, 0, 100, 100);
    host().setBounds(control, 0, 0, 40000, 100);  // 40000 reads as -25536 in 16 bits
    HostRef pic = picture(10, 10, 0x00FF0000);
    HostRef s = newSprite(control, pic, 5, 5);
    host().call(control, "Update");
    host().call(control, "Update");
    EXPECT_EQ(surface(control)->GridCells, nullptr);
    EXPECT_LE(surface(control)->GridColumns, 0);
    host().unlock(s);
    host().unlock(pic);
}

// Thousands of sprites each overlapping the next: moving the lowest marks the whole chain
// above it, without running out of stack, and the frame equals a composition from scratch.
TEST_F(RedrawLimits, ADeepOverlapChainIsRedrawnWhole) {
    constexpr int kChain = 3000;
    HostRef control = newSurface(0, 0, 640, 480);
    HostRef red = picture(8, 8, 0x00FF0000), green = picture(8, 8, 0x0000FF00);
    std::vector<HostRef> sprites;
    for (int i = 0; i < kChain; ++i) {
        // A zig-zag that keeps consecutive sprites overlapping by 4 pixels.
        const int x = 4 * (i % 150), y = 4 * (i / 150) + (i % 2) * 2;
        sprites.push_back(newSprite(control, i % 2 ? red : green, x, y));
    }
    host().call(control, "Update");
    host().set(sprites[0], "Image", Value::object(red, host::ValueType::Picture));
    host().set(sprites[0], "X", Value::of(1));
    host().call(control, "Update");

    reference::Scene scene;
    scene.width = 640, scene.height = 480, scene.depth = 8;
    for (HostRef s : sprites) scene.sprites.push_back({sprite(s)->X, sprite(s)->Y, sprite(s)->Image});
    EXPECT_EQ(reference::differences(reference::capture(window(), 0, 0, 640, 480), reference::compose(host(), scene), 640),
              0u);
    for (HostRef s : sprites) host().unlock(s);
    host().unlock(red);
    host().unlock(green);
}

// A run of closes, then a rebuild that the platform refuses, closes while the surface has
// no buffers (those sprites then go: their objects are freed), a rebuild through a paint,
// and another run of closes over the same place: the last run marks only sprites that are
// still there, and the frame after it is whole.
TEST_F(RedrawLimits, SpritesClosedWithoutBuffersAreNotMarkedByALaterRun) {
    if (!host::platform::faultsAvailable()) GTEST_SKIP() << "the real system cannot be told to fail";
    HostRef control = newSurface(0, 0, 200, 100);
    HostRef pic = picture(12, 12, 0x00FF0000);
    std::vector<HostRef> sprites;
    // The first run's sprites on the left; on the right those of the runs after it, which
    // the first run leaves unmarked and which overlap one another.
    for (int i = 0; i < 36; ++i) {
        sprites.push_back(newSprite(control, pic, (i < 12 ? 10 : 120) + 3 * (i % 12), 10 + 4 * (i / 12)));
    }
    host().call(control, "Update");
    auto closeRun = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) host().call(sprites[i], "Close");
    };
    closeRun(0, 12);
    host::platform::failCall("CreateDIBSection", 1);
    host().set(control, "Depth", Value::of(16));
    ASSERT_EQ(surface(control)->FrameBuffer, nullptr) << "the rebuild was refused";
    closeRun(12, 24);
    for (size_t i = 12; i < 24; ++i) host().unlock(sprites[i]);
    host().paint(control);
    ASSERT_NE(surface(control)->FrameBuffer, nullptr);
    closeRun(24, 30);
    EXPECT_EQ(host().staleReferences(), 0);
    host().call(control, "Update");
    reference::Scene scene;
    scene.width = 200, scene.height = 100, scene.depth = 16;
    for (size_t i = 30; i < sprites.size(); ++i) scene.sprites.push_back({sprite(sprites[i])->X, sprite(sprites[i])->Y, pic});
    EXPECT_EQ(reference::differences(reference::capture(window(), 0, 0, 200, 100), reference::compose(host(), scene), 200),
              0u);
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (i < 12 || i >= 24) host().unlock(sprites[i]);
    }
    host().unlock(pic);
    host().closeControl(control);
    EXPECT_EQ(locksBeyondTilePicture(), 0);
}

}  // namespace
