// Sprites on surfaces: properties, priority order, the shared image cache, reference counts.
#include <algorithm>
#include <random>
#include <vector>

#include "host/platform_faults.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "module/collision/collision_set.h"
#include "module/surface/registry.h"
#include "tests/support/module_fixture.h"
#include "tests/support/reference_frame.h"

namespace {

using host::Value;
using host::ValueType;

// The helpers act through the host as a script would, then read the module's own lists and cache
// to see what the call did. Most tests rest on the same lock accounting: a surface's list holds
// one lock on each of its sprites, collision membership adds another, and a picture is locked once
// per sprite whose Image it is and once per cache entry made from it.
class SpriteRegistry : public ModuleTest {
protected:
    std::vector<int32_t> priorities(HostRef control) {
        std::vector<int32_t> out;
        const PointerArray& list = surface(control)->Sprites;
        for (uint32_t i = 0; i < list.Count; ++i) out.push_back(list.Item<SpriteState>(i)->Priority);
        return out;
    }
    // Needed beside priorities() because equal values hide a swap: {4, 4, 4} reads the same in
    // whatever order the sprites stand.
    std::vector<HostRef> order(HostRef control) {
        std::vector<HostRef> out;
        const PointerArray& list = surface(control)->Sprites;
        for (uint32_t i = 0; i < list.Count; ++i) out.push_back(list.Item<SpriteState>(i)->HostObject);
        return out;
    }
    // Finds the entry by picture identity and gives null when this surface has none. The tests
    // call it again after each step that may release an entry instead of keeping the pointer.
    const ImageCacheEntry* entry(HostRef control, HostRef pic) {
        const PointerArray& cache = surface(control)->ImageCache;
        for (uint32_t i = 0; i < cache.Count; ++i) {
            if (cache.Item<ImageCacheEntry>(i)->SourcePicture == pic) return cache.Item<ImageCacheEntry>(i);
        }
        return nullptr;
    }
    void setInt(HostRef s, const char* property, int32_t v) { host().set(s, property, Value::of(v)); }
    void setImage(HostRef s, HostRef pic) { host().set(s, "Image", Value::object(pic, ValueType::Picture)); }
    void attach(HostRef control, HostRef s) { host().call(control, "Attach", {Value::object(s, ValueType::Sprite)}); }
    void close(HostRef s) { host().call(s, "Close"); }
    // A sprite of pic at (4, 4) on a, drawn there by a first update of a and of b.
    HostRef drawnOn(HostRef a, HostRef b, HostRef pic) {
        HostRef s = newSprite(a, pic, 4, 4);
        host().call(a, "Update");
        host().call(b, "Update");
        // New sprites start with NeedsRedraw at 1, so 0 shows that the update drew this one.
        // Callers rely on that clean state: a later redraw on b must then come from the move
        // itself.
        EXPECT_EQ(sprite(s)->NeedsRedraw, 0) << "drawn on a";
        return s;
    }
};

TEST_F(SpriteRegistry, NewSpritesStackUpwardsFromPriorityZero) {
    HostRef control = newSurface();
    HostRef pic = picture(8, 8);
    std::vector<HostRef> made;
    for (int i = 0; i < 4; ++i) made.push_back(newSprite(control, pic, 10 * i, 20));
    EXPECT_EQ(priorities(control), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(order(control), made);
    EXPECT_EQ(sprite(made[2])->X, 20) << "surface coordinates, stored unchanged";
    EXPECT_EQ(sprite(made[2])->Group, 0);
    EXPECT_EQ(sprite(made[2])->NeedsRedraw, 1);
}

TEST_F(SpriteRegistry, NewSpritePriorityWrapsAtTheThirtyTwoBitLimit) {
    HostRef control = newSurface();
    HostRef first = newSprite(control, nullptr);
    // The next sprite gets one more than this: 2147483647 + 1 wraps to -2147483648, which puts it
    // at the front of the list instead of on top.
    setInt(first, "Priority", INT32_MAX);
    HostRef next = newSprite(control, nullptr);
    EXPECT_EQ(sprite(next)->Priority, INT32_MIN);
    EXPECT_EQ(order(control).front(), next) << "the wrapped priority sorts first";
}

TEST_F(SpriteRegistry, PriorityChangesMoveOneSpriteToItsPlace) {
    // moved and order both use positions in start, so {1, 2, 0} means that the first sprite made
    // now stands last.
    struct Case {
        std::vector<int32_t> start;
        int moved;
        int32_t priority;
        std::vector<int32_t> expected;  // priorities in list order
        std::vector<int> order;         // original positions in list order
    };
    // In the first row, raising sprite 0 from 1 to 5 carries it past 2 and 3, leaving {2, 3, 5}.
    // In the {4, 4, 4} rows setting 4 again moves nothing, 5 takes the first sprite behind the
    // other two, and 3 takes the last one to the front.
    const std::vector<Case> cases = {
        {{1, 2, 3}, 0, 5, {2, 3, 5}, {1, 2, 0}},
        {{1, 2, 3}, 2, 0, {0, 1, 2}, {2, 0, 1}},
        {{1, 2}, 0, 3, {2, 3}, {1, 0}},
        {{1, 2, 3}, 0, 2, {2, 2, 3}, {0, 1, 2}},  // raised to equal: stops before the equal one
        {{1, 2, 3}, 2, 2, {1, 2, 2}, {0, 1, 2}},  // lowered to equal: stops after the equal one
        {{4, 4, 4}, 0, 4, {4, 4, 4}, {0, 1, 2}},
        {{4, 4, 4}, 0, 5, {4, 4, 5}, {1, 2, 0}},
        {{4, 4, 4}, 2, 3, {3, 4, 4}, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        HostRef control = newSurface();
        std::vector<HostRef> sprites;
        for (int32_t p : c.start) {
            sprites.push_back(newSprite(control, nullptr));
            // The start values must not descend, so that each sprite stays at the end and list
            // position equals creation index before the move. For {4, 4, 4} the second sprite is
            // made with 5 and lowered to 4, which stops it after its equal.
            setInt(sprites.back(), "Priority", p);
        }
        setInt(sprites[c.moved], "Priority", c.priority);
        EXPECT_EQ(priorities(control), c.expected);
        std::vector<HostRef> expectedOrder;
        for (int i : c.order) expectedOrder.push_back(sprites[i]);
        EXPECT_EQ(order(control), expectedOrder);
        host().closeControl(control);
    }
}

TEST_F(SpriteRegistry, ScreenCoordinatesFollowTheScrollOffsets) {
    // Without a surface there is no scroll offset to add, so screen and stored coordinates are the
    // same.
    HostRef detached = host().newInstance("Sprite");
    setInt(detached, "ScreenX", 10);
    setInt(detached, "ScreenY", -4);
    EXPECT_EQ(sprite(detached)->X, 10);
    EXPECT_EQ(sprite(detached)->Y, -4);
    EXPECT_EQ(host().get(detached, "ScreenX").integer, 10);

    HostRef control = newSurface();
    host().set(control, "ScrollX", Value::of(100));
    host().set(control, "ScrollY", Value::of(INT32_MAX));
    HostRef s = newSprite(control, nullptr);
    setInt(s, "ScreenX", 10);
    EXPECT_EQ(sprite(s)->X, 110);
    EXPECT_EQ(host().get(s, "ScreenX").integer, 10);
    // The setter adds the scroll offset: 1 + 2147483647 wraps to -2147483648. The getter subtracts
    // it again and wraps back to 1, so the round trip holds even across the limit.
    setInt(s, "ScreenY", 1);
    EXPECT_EQ(sprite(s)->Y, INT32_MIN) << "wraps without a check";
    EXPECT_EQ(host().get(s, "ScreenY").integer, 1);
    host().unlock(detached);
}

TEST_F(SpriteRegistry, ImageChangesLockAndReleaseThroughTheCache) {
    HostRef control = newSurface();
    HostRef pic = picture(8, 8);
    HostRef detached = host().newInstance("Sprite");
    setImage(detached, pic);
    // Only the sprite's own lock so far. The second comes with Attach, because cache entries
    // belong to surfaces.
    EXPECT_EQ(host().moduleLocks(pic), 1);
    EXPECT_EQ(sprite(detached)->Bitmap, nullptr) << "detached: no bitmap";

    attach(control, detached);
    ASSERT_NE(sprite(detached)->Bitmap, nullptr);
    EXPECT_EQ(entry(control, pic)->UseCount, 1);
    EXPECT_EQ(host().moduleLocks(pic), 2) << "the sprite's and the cache entry's";

    // Clearing the image gives up the sprite's lock and the last use of the entry, which takes the
    // entry and its lock with it: 2 falls to 0.
    setImage(detached, nullptr);
    EXPECT_EQ(sprite(detached)->Bitmap, nullptr);
    EXPECT_EQ(sprite(detached)->Image, nullptr);
    EXPECT_EQ(entry(control, pic), nullptr);
    EXPECT_EQ(host().moduleLocks(pic), 0);
    host().unlock(detached);
    host().unlock(pic);
}

TEST_F(SpriteRegistry, SpritesOfOneSurfaceShareOneEntryPerPicture) {
    HostRef a = newSurface();
    HostRef b = newSurface(300, 0);
    HostRef pic = picture(8, 8);
    // Five locks on pic at this point: three sprites and one entry on each surface. Closing s1 and
    // s2 drops their two, and a's entry goes with its last use, which leaves the 2 expected
    // further down.
    HostRef s1 = newSprite(a, pic), s2 = newSprite(a, pic), s3 = newSprite(b, pic);
    ASSERT_NE(entry(a, pic), nullptr);
    EXPECT_EQ(entry(a, pic)->UseCount, 2);
    EXPECT_EQ(sprite(s1)->Bitmap, sprite(s2)->Bitmap);
    EXPECT_NE(sprite(s3)->Bitmap, sprite(s1)->Bitmap) << "one entry and bitmap per surface";

    close(s1);
    ASSERT_NE(entry(a, pic), nullptr);
    EXPECT_EQ(entry(a, pic)->UseCount, 1);
    close(s2);
    EXPECT_EQ(entry(a, pic), nullptr);
    EXPECT_EQ(host().moduleLocks(pic), 2) << "s3 and b's entry";
    close(s3);
    EXPECT_EQ(host().moduleLocks(pic), 0);
    host().unlock(pic);
}

TEST_F(SpriteRegistry, GivingTheSamePictureAgainMakesTheBitmapAgain) {
    HostRef control = newSurface();
    HostRef pic = picture(8, 8);
    HostRef s = newSprite(control, pic);
    const ImageCacheEntry* before = entry(control, pic);
    // The old use has to be given back as the new one is taken. Otherwise UseCount would end at 2,
    // and the picture would stay locked after the sprite is closed.
    setImage(s, pic);
    ASSERT_NE(entry(control, pic), nullptr);
    EXPECT_EQ(entry(control, pic)->UseCount, 1);
    EXPECT_EQ(host().moduleLocks(pic), 2);
    (void)before;
}

TEST_F(SpriteRegistry, MovingBetweenSurfaces) {
    HostRef a = newSurface();
    HostRef b = newSurface(300, 0);
    HostRef pic = picture(8, 8, 0x000000FF);
    HostRef s = drawnOn(a, b, pic);
    // The 8 by 8 sprite at (4, 4) covers pixels 4 to 11 each way, so (5, 5) lies inside it. On b,
    // whose left edge is at 300, the same point is (305, 5).
    EXPECT_EQ(window().pixel(5, 5), 0x000000FFu);

    attach(b, s);
    EXPECT_EQ(sprite(s)->Surface, surface(b));
    EXPECT_EQ(surface(a)->Sprites.Count, 0u);
    EXPECT_EQ(entry(a, pic), nullptr) << "released on a";
    ASSERT_NE(entry(b, pic), nullptr);
    EXPECT_EQ(sprite(s)->Bitmap, entry(b, pic)->Bitmap);
    EXPECT_EQ(host().moduleLocks(s), 1) << "one list lock, net";
    EXPECT_EQ(sprite(s)->NeedsRedraw, 1) << "drawn on its new surface at the next update";

    // Each surface repaints only its own area, so the erasure shows after a's update and the
    // sprite after b's.
    host().call(a, "Update");
    host().call(b, "Update");
    EXPECT_NE(window().pixel(5, 5), 0x000000FFu) << "erased on a";
    EXPECT_EQ(window().pixel(305, 5), 0x000000FFu) << "drawn on b";

    attach(b, s);  // again: nothing changes
    EXPECT_EQ(surface(b)->Sprites.Count, 1u);
    EXPECT_EQ(entry(b, pic)->UseCount, 1);
}

// The old surface lost its buffers (a rebuild the platform refused), so the move erases
// nothing there and marks nothing: the sprite, drawn before and unchanged since, must still
// be drawn on its new surface.
TEST_F(SpriteRegistry, ASpriteFromASurfaceWithoutBuffersIsDrawnOnItsNewOne) {
    if (!host::platform::faultsAvailable()) GTEST_SKIP() << "the real system cannot be told to fail";
    HostRef a = newSurface();
    HostRef b = newSurface(300, 0);
    HostRef pic = picture(8, 8, 0x000000FF);
    HostRef s = drawnOn(a, b, pic);
    host().setBounds(a, 0, 0, 200, 150);
    // Armed only after drawnOn, so that both surfaces could build their first buffers and draw.
    // The resize just above makes a's next Update rebuild, and that is the call refused.
    host::platform::failCall("CreateDIBSection", 1);
    host().call(a, "Update");
    // The rest of the test means nothing unless a really lost its buffers, hence the ASSERT.
    ASSERT_EQ(surface(a)->FrameBuffer, nullptr) << "a's rebuild was refused";

    attach(b, s);
    host().call(b, "Update");
    EXPECT_EQ(window().pixel(305, 5) & 0xFFFFFF, 0x000000FFu) << "drawn on b";
    host().unlock(s);
    host().unlock(pic);
}

TEST_F(SpriteRegistry, MovingASpriteWhoseOnlyReferenceIsItsListLock) {
    HostRef a = newSurface();
    HostRef b = newSurface(300, 0);
    HostRef s = newSprite(a, nullptr, 1, 1);
    host().unlock(s);  // the script lets go: a's list holds the last reference
    ASSERT_TRUE(host().alive(s));
    // The new list's lock must be taken before the old one is released. In the order 1, 2, 1 the
    // sprite lives on; in the order 1, 0 the host would dispose of it in the middle of the move.
    attach(b, s);
    ASSERT_TRUE(host().alive(s));
    EXPECT_EQ(sprite(s)->Surface, surface(b));
    EXPECT_EQ(host().refCount(s), 1);
    EXPECT_EQ(host().doubleUnlocks(), 0);
}

TEST_F(SpriteRegistry, ListCapacityGrowsByWholeSteps) {
    HostRef control = newSurface();
    std::vector<HostRef> sprites;
    // Sixty-five sprites get room for 128, so capacity runs ahead of the count. It also stays at
    // 128 once they are all closed: the list does not shrink.
    for (int i = 0; i < 65; ++i) sprites.push_back(newSprite(control, nullptr));
    EXPECT_EQ(surface(control)->Sprites.Capacity, 128u);
    for (HostRef s : sprites) close(s);
    EXPECT_EQ(surface(control)->Sprites.Count, 0u);
    EXPECT_EQ(surface(control)->Sprites.Capacity, 128u);
    // Close gives up the list's lock but not the script's own reference, which still has to be
    // released here.
    for (HostRef s : sprites) host().unlock(s);
}

// Sixty sprites, half of them collision members (some re-entered, so the members lie out of
// Priority order), closed in creation order, in reverse and at random: after each close the
// others keep their order in the list and among the members, each still holds the
// surface's locks (its list lock, and its member lock), and the closed one holds none.
// Past the first few closes of a run, what they damage is found through a grid of drawn
// rectangles; the frame after half of them is whole.
TEST_F(SpriteRegistry, ClosingManySpritesInAnyOrderKeepsTheRestInOrderAndLocked) {
    // A fixed seed, so a failing random order comes back when the same build runs again.
    std::mt19937 random(3);
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way == 0 ? "creation order" : way == 1 ? "reverse" : "random");
        HostRef control = host().addControl(window(), "SpriteSurface", 0, 0, 256, 192,
                                            {{"Collision", [](HostRef, const std::vector<Value>&) {}}});
        HostRef pic = picture(16, 16);
        std::vector<HostRef> made, members;
        for (int i = 0; i < 60; ++i) {
            // Positions run to 239 across and 175 down, so with the 16 by 16 picture every sprite
            // ends within the 256 by 192 surface (239 + 16 = 255, 175 + 16 = 191).
            made.push_back(newSprite(control, pic, (i * 37) % 240, (i * 53) % 176));
            // Even sprites get group 1, 2 or 3 (i = 0, 4 and 2 give 1, 2 and 3), and a group other
            // than 0 makes them members. Odd ones stay in group 0 and hold only the list lock.
            if (i % 2 == 0) setInt(made.back(), "Group", 1 + i % 3);
        }
        for (int i = 0; i < 60; i += 8) {  // out and back in: now at the end of the members
            setInt(made[i], "Group", 0);
            setInt(made[i], "Group", 2);
        }
        // Expected member order: the 22 even sprites that never left, in creation order, followed
        // by the 8 that went out and came back.
        for (int i = 2; i < 60; i += 2) {
            if (i % 8 != 0) members.push_back(made[i]);
        }
        for (int i = 0; i < 60; i += 8) members.push_back(made[i]);
        auto memberOrder = [&] {
            std::vector<HostRef> out;
            const PointerArray& list = surface(control)->Collisions->members;
            for (uint32_t i = 0; i < list.Count; ++i) out.push_back(list.Item<SpriteState>(i)->HostObject);
            return out;
        };
        ASSERT_EQ(memberOrder(), members);
        // Everything is drawn once, so each close below has a picture on screen to erase.
        host().call(control, "Update");

        std::vector<HostRef> closing = made, listed = made;
        if (way == 1) std::reverse(closing.begin(), closing.end());
        if (way == 2) std::shuffle(closing.begin(), closing.end(), random);
        for (size_t n = 0; n < closing.size(); ++n) {
            HostRef gone = closing[n];
            close(gone);
            listed.erase(std::find(listed.begin(), listed.end(), gone));
            // Half of the sprites are not members, so this may find nothing, and the remove and
            // erase pair then changes nothing. The plain find above is enough for listed, which
            // holds each sprite until its single close.
            members.erase(std::remove(members.begin(), members.end(), gone), members.end());
            ASSERT_EQ(order(control), listed) << "after close " << n;
            ASSERT_EQ(memberOrder(), members) << "after close " << n;
            EXPECT_EQ(host().moduleLocks(gone), 0) << "after close " << n;
            for (HostRef s : listed) {
                const bool member = std::find(members.begin(), members.end(), s) != members.end();
                ASSERT_EQ(host().moduleLocks(s), member ? 2 : 1) << "after close " << n;
            }
            // True once, after the 30th close. The window must then equal a frame composed
            // independently from the 30 sprites left, given in list order so that overlaps fall
            // the same way.
            if (n + 1 == closing.size() / 2) {
                host().call(control, "Update");
                reference::Scene scene;
                scene.width = 256, scene.height = 192;
                for (HostRef s : listed) scene.sprites.push_back({sprite(s)->X, sprite(s)->Y, pic});
                EXPECT_EQ(reference::differences(reference::capture(window(), 0, 0, 256, 192),
                                                 reference::compose(host(), scene), 256),
                          0u);
            }
        }
        host().closeControl(control);
        for (HostRef s : made) host().unlock(s);
        host().unlock(pic);
    }
    EXPECT_EQ(locksBeyondTilePicture(), 0);
}

TEST_F(SpriteRegistry, SpriteSettersOnADetachedSpriteOnlyStore) {
    HostRef s = host().newInstance("Sprite");
    // With no surface there is no list to reorder and no set of members to join, so the values are
    // only kept.
    setInt(s, "Group", 3);
    setInt(s, "Priority", -7);
    EXPECT_EQ(host().get(s, "Group").integer, 3);
    EXPECT_EQ(host().get(s, "Priority").integer, -7);
    close(s);
    close(s);  // a second Close changes nothing
    // The one reference left is the script's own. An unlock too many from the second Close would
    // show here.
    EXPECT_EQ(host().refCount(s), 1);
    EXPECT_EQ(locksBeyondTilePicture(), 0);
    host().unlock(s);
}

TEST_F(SpriteRegistry, NilPictureGivesASpriteThatIsNeverDrawn) {
    HostRef control = newSurface();
    HostRef s = newSprite(control, nullptr, 0, 0);
    EXPECT_EQ(sprite(s)->Bitmap, nullptr);
    host().call(control, "Update");
    EXPECT_EQ(sprite(s)->DrawnWidth, 0);
    EXPECT_EQ(surface(control)->ImageCache.Count, 0u);
}

// An entry without a bitmap (no factory at design time): the use must still be given back.
TEST_F(SpriteRegistry, CacheUseIsGivenBackWhenTheEntryHasNoBitmap) {
    // Set before the surface and the sprite are made, so that both come into being at design time.
    host().setRuntime(false);
    HostRef control = newSurface();
    HostRef pic = picture(8, 8);
    HostRef s = newSprite(control, pic);
    ASSERT_NE(entry(control, pic), nullptr);
    // The entry counts a use even though the sprite's Bitmap is null. Releasing must therefore not
    // depend on the Bitmap, or the entry would stay behind with its lock on the picture.
    EXPECT_EQ(entry(control, pic)->Bitmap, nullptr);
    close(s);
    EXPECT_EQ(entry(control, pic), nullptr);
    EXPECT_EQ(host().moduleLocks(pic), 0) << "the picture is not kept locked";
    host().unlock(s);
    host().unlock(pic);
}

// Thousands of random operations over two surfaces; the invariants hold after each.
class RegistrySequence : public SpriteRegistry {
protected:
    // Recounts the bookkeeping from scratch and compares it with what the module keeps. The
    // vectors must name every surface, sprite and picture in play, since a sprite left out would
    // make a correct UseCount look too high.
    void checkInvariants(const std::vector<HostRef>& surfaces, const std::vector<HostRef>& sprites,
                         const std::vector<HostRef>& pictures) {
        for (HostRef control : surfaces) {
            const SurfaceState* s = surface(control);
            for (uint32_t i = 1; i < s->Sprites.Count; ++i) {
                ASSERT_LE(s->Sprites.Item<SpriteState>(i - 1)->Priority, s->Sprites.Item<SpriteState>(i)->Priority);
            }
            for (uint32_t i = 0; i < s->ImageCache.Count; ++i) {
                const ImageCacheEntry* e = s->ImageCache.Item<ImageCacheEntry>(i);
                int holders = 0;
                for (HostRef sp : sprites) {
                    const SpriteState* st = sprite(sp);
                    if (st->Surface == s && st->Image == e->SourcePicture) ++holders;
                }
                ASSERT_EQ(e->UseCount, holders);
            }
        }
        for (HostRef sp : sprites) {
            const SpriteState* st = sprite(sp);
            // Counted over all surfaces, so a sprite listed twice, or still listed on the surface
            // it left, fails as well as one that is missing.
            int listed = 0;
            for (HostRef control : surfaces) {
                const PointerArray& list = surface(control)->Sprites;
                for (uint32_t i = 0; i < list.Count; ++i) listed += list.At(i) == st;
            }
            ASSERT_EQ(listed, st->Surface != nullptr ? 1 : 0);
            // One lock, whatever the Group: on these surfaces a group adds no member lock, unlike
            // in the test above that hooks the Collision event.
            ASSERT_EQ(host().moduleLocks(sp), st->Surface != nullptr ? 1 : 0);
            // A detached sprite may keep its Image but never a Bitmap, as bitmaps come from a
            // surface's cache.
            if (st->Surface == nullptr) {
                ASSERT_EQ(st->Bitmap, nullptr);
            } else if (st->Image != nullptr) {
                const PointerArray& cache = st->Surface->ImageCache;
                const ImageCacheEntry* e = nullptr;
                for (uint32_t i = 0; i < cache.Count; ++i) {
                    if (cache.Item<ImageCacheEntry>(i)->SourcePicture == st->Image) e = cache.Item<ImageCacheEntry>(i);
                }
                ASSERT_NE(e, nullptr);
                ASSERT_EQ(st->Bitmap, e->Bitmap);
            }
        }
        for (HostRef pic : pictures) {
            if (pic == nullptr) continue;
            // One lock per sprite showing the picture, attached or not, plus one per cache entry.
            // Three sprites on one surface and a detached fourth make 4 + 1 = 5.
            int64_t expected = 0;
            for (HostRef sp : sprites) expected += sprite(sp)->Image == pic;
            for (HostRef control : surfaces) {
                const PointerArray& cache = surface(control)->ImageCache;
                for (uint32_t i = 0; i < cache.Count; ++i) expected += cache.Item<ImageCacheEntry>(i)->SourcePicture == pic;
            }
            ASSERT_EQ(host().moduleLocks(pic), expected);
        }
    }
};

TEST_F(RegistrySequence, InvariantsHoldAfterEveryStep) {
    std::mt19937 random(20261222);
    std::vector<HostRef> surfaces = {newSurface(0, 0, 200, 150), newSurface(300, 0, 200, 150)};
    std::vector<HostRef> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(picture(4 + i * 3, 5 + i, 0x00102030 * (i + 1)));
    pictures.push_back(nullptr);
    std::vector<HostRef> sprites;
    // The vector must not be empty, as the remainder by a size of 0 is undefined. Surfaces and
    // pictures are filled beforehand, and the first branch of the loop makes a sprite when there
    // is none yet.
    auto any = [&](auto& v) -> HostRef { return v[random() % v.size()]; };

    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        const int op = random() % 9;
        if (op == 0 || sprites.empty()) {
            // The remainder is unsigned, so small values wrap below zero and become negative on
            // conversion: x runs from -10 to 209 and y from -10 to 149. Some sprites thus start
            // partly or wholly outside the 200 by 150 surface.
            sprites.push_back(newSprite(any(surfaces), any(pictures), random() % 220 - 10, random() % 160 - 10));
        } else if (op == 1) {
            sprites.push_back(host().newInstance("Sprite"));
        } else if (op == 2) {
            attach(any(surfaces), any(sprites));
        } else if (op == 3) {
            setImage(any(sprites), any(pictures));
        } else if (op == 4) {
            // Closed sprites stay in the vector, so later steps also close them again, change them
            // while detached and attach them anew.
            close(any(sprites));
        } else if (op == 5) {
            // Only the seven values from -3 to 3, so ties are common and the handling of equal
            // priorities is exercised.
            setInt(any(sprites), "Priority", int32_t(random() % 7) - 3);
        } else if (op == 6) {
            HostRef s = any(sprites);
            setInt(s, "X", sprite(s)->X + int32_t(random() % 21) - 10);
        } else if (op == 7) {
            host().call(any(surfaces), "Update");
        } else {
            setInt(any(sprites), "Group", int32_t(random() % 3) - 1);
        }
        checkInvariants(surfaces, sprites, pictures);
        // A failed ASSERT leaves only checkInvariants. Without this return the loop would run on
        // with broken state and bury the first failure under later ones.
        if (HasFatalFailure()) return;
    }
    for (HostRef control : surfaces) host().closeControl(control);
    // Detached sprites keep their Image until they are closed (the host disposes of a
    // sprite without telling the module, so a script closes what it drops).
    int64_t imagesHeld = 0;
    // With the surfaces closed, the list locks and cache entries must be gone, so what remains is
    // exactly one lock for each sprite that still has an Image.
    for (HostRef s : sprites) imagesHeld += sprite(s)->Image != nullptr;
    EXPECT_EQ(locksBeyondTilePicture(), imagesHeld);
    for (HostRef s : sprites) {
        host().call(s, "Close");
        // Close has dropped the Image and must leave the script's reference as the only one, which
        // the next line gives back.
        EXPECT_EQ(host().refCount(s), 1);
        host().unlock(s);
    }
    EXPECT_EQ(locksBeyondTilePicture(), 0);
    EXPECT_EQ(host().doubleUnlocks(), 0);
    for (HostRef pic : pictures) {
        if (pic != nullptr) host().unlock(pic);
    }
}

}  // namespace
