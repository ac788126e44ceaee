// The surface control's life: construct, open, close, its property routines and Attach.
#include <vector>

#include "module/bitmap/offscreen_bitmap.h"
#include "tests/support/module_fixture.h"

namespace {

using host::Value;
using host::ValueType;

// Drives one surface control through a simulated host and checks both what the host reports and
// the SurfaceState behind it. Values go in through host().set and host().call, then come back
// through host().get, the state struct, window pixels or lock counts. Buffers appear on the first
// Update or paint, so tests that look at a rebuild call Update first. Further fixtures start the
// host in design mode or with named services withheld, to show which parts then stay unbuilt.
// Tests release the pictures they made themselves, separately from the locks that moduleLocks
// counts.
class SurfaceLifecycle : public ModuleTest {};

TEST_F(SurfaceLifecycle, ConstructWritesTheDefaultsAndNothingElse) {
    HostRef control = newSurface();
    const SurfaceState* s = surface(control);
    EXPECT_EQ(s->Sprites.GrowthStep, 64u);
    EXPECT_EQ(s->ImageCache.GrowthStep, 16u);
    EXPECT_EQ(s->Depth, 8);
    EXPECT_EQ(s->HostObject, control);
    // The view starts one 64-pixel tile into the tile buffer, which leaves room to scroll either
    // way before tiles have to be painted.
    EXPECT_EQ(s->TileOriginX, 64);
    EXPECT_EQ(s->TileOriginY, 64);
    EXPECT_EQ(s->ClickToStop, 1);
    EXPECT_EQ(s->Running, 0);
    EXPECT_EQ(s->FrameSpeed, 0);
    EXPECT_EQ(s->ScrollX, 0);
    EXPECT_EQ(s->ScrollY, 0);
    EXPECT_EQ(s->Backdrop, nullptr);
    EXPECT_EQ(s->FrameBuffer, nullptr) << "buffers come on first need";
    EXPECT_EQ(s->TileBuffer, nullptr);
    EXPECT_EQ(s->GridCells, nullptr);
    EXPECT_NE(s->Factory, nullptr) << "opened in run mode";
    EXPECT_EQ(s->Collisions, nullptr) << "no Collision handler at open";
    EXPECT_EQ(host().get(control, "Depth").integer, 8);
    EXPECT_EQ(host().get(control, "ClickToStop").integer, 1);
}

// Values round up to the next supported depth: 0 or less gives 0, 1 to 8 gives 8, 9 to 16 gives
// 16, and anything above gives 32.
TEST_F(SurfaceLifecycle, DepthIsMappedToZeroEightSixteenOrThirtyTwo) {
    HostRef control = newSurface();
    // The pairs sit on both sides of each step (0/1, 8/9, 16/17), and the two int32 extremes show
    // that the mapping does not overflow.
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {-5, 0}, {0, 0}, {1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {100, 32}, {INT32_MIN, 0}, {INT32_MAX, 32},
    };
    for (auto [value, stored] : cases) {
        host().set(control, "Depth", Value::of(value));
        EXPECT_EQ(host().get(control, "Depth").integer, stored) << value;
    }
}

TEST_F(SurfaceLifecycle, DepthChangeRebuildsOnlyWhenTheMappedValueDiffers) {
    HostRef control = newSurface();
    int paintedTiles = 0;
    // The handler is a rebuild detector: building the tile buffer raises PaintTile for each tile,
    // so an unchanged count means no rebuild took place.
    host().setHandler(control, "PaintTile", [&](HostRef, const std::vector<Value>&) { ++paintedTiles; });
    host().call(control, "Update");
    ASSERT_NE(surface(control)->TileBuffer, nullptr);
    const int afterFirstBuild = paintedTiles;
    // 42 is 7 columns by 6 rows.
    EXPECT_EQ(afterFirstBuild, 42);

    host().set(control, "Depth", Value::of(5));  // maps to 8, the stored value
    EXPECT_EQ(paintedTiles, afterFirstBuild) << "nothing is called";

    // No Update or paint follows, so the second 42 events (84 in total) must come from inside the
    // setter.
    host().set(control, "Depth", Value::of(16));
    EXPECT_EQ(paintedTiles, 2 * afterFirstBuild) << "rebuilt at once";
    EXPECT_EQ(surface(control)->FrameBuffer->depth, 16);
    EXPECT_EQ(surface(control)->TileBuffer->depth, 16);
}

TEST_F(SurfaceLifecycle, DepthBeforeTheFirstBuildTakesEffectThere) {
    HostRef control = newSurface();
    host().set(control, "Depth", Value::of(32));
    EXPECT_EQ(surface(control)->FrameBuffer, nullptr) << "only stored";
    host().paint(control);
    ASSERT_NE(surface(control)->FrameBuffer, nullptr);
    // The Depth property and the bitmap depth can differ: 32 is stored, yet the frame buffer is
    // created with 24.
    EXPECT_EQ(surface(control)->FrameBuffer->depth, 24) << "blank bitmaps are at most 24-bit";
}

TEST_F(SurfaceLifecycle, BackdropIsLockedWhileSetAndRebuildsTheBuffers) {
    HostRef control = newSurface();
    HostRef first = picture(100, 50, 0x00336699);
    HostRef second = picture(64, 64, 0x00000000);
    host().call(control, "Update");
    host().set(control, "Backdrop", Value::object(first, ValueType::Picture));
    // moduleLocks leaves out the test's own reference, so 1 here is the surface's lock alone.
    EXPECT_EQ(host().moduleLocks(first), 1);
    ASSERT_NE(surface(control)->BackdropBitmap, nullptr);
    EXPECT_EQ(surface(control)->BackdropBitmap->width, 100);

    // Replacing the backdrop moves the lock: the old picture's count falls to 0 as the new one's
    // rises to 1.
    host().set(control, "Backdrop", Value::object(second, ValueType::Picture));
    EXPECT_EQ(host().moduleLocks(first), 0);
    EXPECT_EQ(host().moduleLocks(second), 1);
    EXPECT_EQ(host().get(control, "Backdrop").ref, second);

    // A null picture clears the backdrop, giving back the lock and dropping the bitmap derived
    // from it.
    host().set(control, "Backdrop", Value::object(nullptr, ValueType::Picture));
    EXPECT_EQ(host().moduleLocks(second), 0);
    EXPECT_EQ(surface(control)->BackdropBitmap, nullptr);
    host().unlock(first);
    host().unlock(second);
}

TEST_F(SurfaceLifecycle, BackdropSetAgainToThePictureOnlyTheSurfaceHolds) {
    HostRef control = newSurface();
    HostRef pic = picture(64, 64, 0x00123456);
    host().set(control, "Backdrop", Value::object(pic, ValueType::Picture));
    host().unlock(pic);  // the surface's lock is now the only reference
    ASSERT_TRUE(host().alive(pic));
    // The setter has to lock the incoming picture before it unlocks the stored one. Here they are
    // the same object with one reference left, so the reverse order would destroy it in between.
    host().set(control, "Backdrop", Value::object(pic, ValueType::Picture));
    EXPECT_TRUE(host().alive(pic)) << "the picture must survive being set again";
    EXPECT_EQ(host().moduleLocks(pic), 1);
    EXPECT_EQ(host().doubleUnlocks(), 0);
}

TEST_F(SurfaceLifecycle, BoundsGoThroughTheHost) {
    HostRef control = newSurface(10, 20, 256, 192);
    EXPECT_EQ(host().get(control, "SurfaceLeft").integer, 10);
    EXPECT_EQ(host().get(control, "SurfaceTop").integer, 20);
    EXPECT_EQ(host().get(control, "SurfaceWidth").integer, 256);
    EXPECT_EQ(host().get(control, "SurfaceHeight").integer, 192);

    // Widths and heights of zero or less are ignored, so the earlier 256 x 192 must still be read
    // back.
    for (int32_t ignored : {0, -3}) {
        host().set(control, "SurfaceWidth", Value::of(ignored));
        host().set(control, "SurfaceHeight", Value::of(ignored));
    }
    EXPECT_EQ(host().get(control, "SurfaceWidth").integer, 256);
    EXPECT_EQ(host().get(control, "SurfaceHeight").integer, 192);

    // Positions, unlike sizes, may be negative, and 1 is the smallest size accepted.
    host().set(control, "SurfaceLeft", Value::of(-3));
    host().set(control, "SurfaceTop", Value::of(7));
    host().set(control, "SurfaceWidth", Value::of(300));
    host().set(control, "SurfaceHeight", Value::of(1));
    // The host keeps edges, not sizes: left -3 with width 300 puts the right edge at 297.
    const HostRect r = host().bounds(control);
    EXPECT_EQ(r.left, -3);
    EXPECT_EQ(r.top, 7);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 1);
}

TEST_F(SurfaceLifecycle, ClickToCloseAndClickToStopAreOneByte) {
    HostRef control = newSurface();
    // The default is 1, so false is written first to make the change visible through the other
    // name.
    host().set(control, "ClickToClose", Value::boolean(false));
    EXPECT_EQ(host().get(control, "ClickToStop").integer, 0);
    host().set(control, "ClickToStop", Value::boolean(true));
    EXPECT_EQ(host().get(control, "ClickToClose").integer, 1);
    EXPECT_EQ(surface(control)->ClickToStop, 1);
}

TEST_F(SurfaceLifecycle, CollisionSetOnlyWhenHandledAtOpen) {
    HostRef without = newSurface();
    // The handler is added after newSurface has opened the control, and Update then gives the
    // surface a chance to notice it.
    host().setHandler(without, "Collision", [](HostRef, const std::vector<Value>&) {});
    host().call(without, "Update");
    EXPECT_EQ(surface(without)->Collisions, nullptr) << "a handler found later does not count";
}

TEST_F(SurfaceLifecycle, CloseLeavesSpritesAliveDetachedAndEveryLockGivenBack) {
    HostRef control = newSurface();
    HostRef pic = picture(16, 16);
    HostRef a = newSprite(control, pic, 5, 5);
    HostRef b = newSprite(control, pic, 50, 5);
    host().set(control, "Backdrop", Value::object(pic, ValueType::Picture));
    host().call(control, "Update");
    // Two sprites with the same picture share one cache entry, so closing has to untangle a shared
    // image.
    ASSERT_EQ(surface(control)->ImageCache.Count, 1u);

    host().closeControl(control);
    // The sprites outlive the surface, so their Surface, Image and Bitmap pointers must be
    // cleared; otherwise they would dangle once the control is gone.
    for (HostRef s : {a, b}) {
        ASSERT_TRUE(host().alive(s));
        EXPECT_EQ(sprite(s)->Surface, nullptr);
        EXPECT_EQ(sprite(s)->Image, nullptr);
        EXPECT_EQ(sprite(s)->Bitmap, nullptr);
        EXPECT_EQ(host().refCount(s), 1) << "only the script's reference is left";
    }
    EXPECT_EQ(locksBeyondTilePicture(), 0);
    EXPECT_EQ(host().doubleUnlocks(), 0);
    host().unlock(a);
    host().unlock(b);
    host().unlock(pic);
}

TEST_F(SurfaceLifecycle, AttachNilDoesNothingAndTwiceChangesNothing) {
    HostRef control = newSurface();
    host().call(control, "Attach", {Value::object(nullptr, ValueType::Sprite)});
    EXPECT_EQ(surface(control)->Sprites.Count, 0u);
    // A sprite made directly through newInstance belongs to no surface until Attach is called.
    HostRef s = host().newInstance("Sprite");
    host().call(control, "Attach", {Value::object(s, ValueType::Sprite)});
    host().call(control, "Attach", {Value::object(s, ValueType::Sprite)});
    EXPECT_EQ(surface(control)->Sprites.Count, 1u);
    // A second lock from the repeated Attach would leave one behind after close, since the sprite
    // is listed once.
    EXPECT_EQ(host().moduleLocks(s), 1);
    host().closeControl(control);
    EXPECT_EQ(host().moduleLocks(s), 0);
    host().unlock(s);
}

// Design mode: the engine objects are never made; setters only store.
class SurfaceInDesignMode : public ModuleTest {
protected:
    // The false turns run mode off; the list after it names services to withhold, here none.
    SurfaceInDesignMode() : ModuleTest(host::HostOptions{"", false, {}}) {}
};

TEST_F(SurfaceInDesignMode, StoresValuesOnlyAndPaintsNothing) {
    HostRef control = newSurface();
    HostRef pic = picture(8, 8);
    host().set(control, "Depth", Value::of(16));
    host().set(control, "Backdrop", Value::object(pic, ValueType::Picture));
    host().paint(control);
    const SurfaceState* s = surface(control);
    EXPECT_EQ(s->Depth, 16);
    EXPECT_EQ(s->Backdrop, pic);
    EXPECT_EQ(s->Factory, nullptr);
    EXPECT_EQ(s->FrameBuffer, nullptr);
    EXPECT_EQ(s->BackdropBitmap, nullptr);
    // Samples one pixel column at 12 heights, from 0 to 187, where any painting should have left a
    // nonzero value.
    for (int y = 0; y < 192; y += 17) EXPECT_EQ(window().pixel(10, y), 0u);
    host().closeControl(control);
    // The backdrop was locked even though no bitmap was made from it, so close must still give
    // that lock back.
    EXPECT_EQ(locksBeyondTilePicture(), 0);
    host().unlock(pic);
}

// Missing services make their use return 0 or do nothing.
class SurfaceWithoutBoundsService : public ModuleTest {
protected:
    // Run mode stays on, and just the two services for reading and writing bounds are withheld.
    SurfaceWithoutBoundsService() : ModuleTest(host::HostOptions{"", true, {"GetControlBounds", "ctlPosSetter"}}) {}
};

TEST_F(SurfaceWithoutBoundsService, BoundsReadZeroAndTheSurfaceStillWorks) {
    HostRef control = newSurface(10, 10, 100, 100);
    // The control was created 100 x 100, so the zeros come from the failed lookup and not from its
    // real bounds.
    EXPECT_EQ(host().get(control, "SurfaceWidth").integer, 0);
    EXPECT_EQ(host().get(control, "SurfaceLeft").integer, 0);
    // With the position setter missing this write has no effect, and the calls below must still
    // work.
    host().set(control, "SurfaceWidth", Value::of(50));
    HostRef pic = picture(8, 8);
    newSprite(control, pic, 1, 1);
    host().call(control, "Update");
    host().paint(control);
    ASSERT_NE(surface(control)->FrameBuffer, nullptr);
    // The frame buffer is still created, with its size taken from the bounds that read as zero.
    EXPECT_EQ(surface(control)->FrameBuffer->width, 0) << "a 0 x 0 frame, not uninitialised memory";
    host().closeControl(control);
    host().unlock(pic);
}

class SurfaceWithoutRuntimeService : public ModuleTest {
protected:
    // The run mode flag is true here, so a null Factory can only result from the withheld service.
    SurfaceWithoutRuntimeService() : ModuleTest(host::HostOptions{"", true, {"MIRQinRuntime"}}) {}
};

TEST_F(SurfaceWithoutRuntimeService, CountsAsDesignMode) {
    HostRef control = newSurface();
    EXPECT_EQ(surface(control)->Factory, nullptr);
    EXPECT_GE(host().lookups("MIRQinRuntime"), 1);
    host().paint(control);
    // A failed lookup is not remembered: opening asks at least once, and painting asks again.
    EXPECT_GE(host().lookups("MIRQinRuntime"), 2) << "a missing service is asked for again";
}

}  // namespace
