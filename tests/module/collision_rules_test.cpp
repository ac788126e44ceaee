// The collision pass through the host: membership, the group rule, contact, order, handlers.
//
// Pixel-exact contact in 16-bit arithmetic, the order of the handler calls, and what
// handlers may do to sprites, to the surface and to the pass itself while it runs.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "tests/module/collision_support.h"

namespace collision_test {
namespace {

using CollisionRules = CollisionTest;
COLLISION_IN_EVERY_MODE(CollisionRules);

TEST_P(CollisionRules, GroupRuleTable) {
    struct Case {
        int32_t first, second;  // groups of the earlier and the later member
        bool collide;
    };
    const Case cases[] = {
        {0, 0, false},  {0, 1, false},   {1, 0, false},  {0, -1, false},  {1, 1, false},
        {7, 7, false},  {1, 2, true},    {2, 1, true},   {-1, -1, true},  {-1, 1, true},
        {1, -1, true},  {-1, -2, true},  {-3, 3, true},  {INT32_MIN, INT32_MIN, true},
        {INT32_MAX, INT32_MAX, false},   {INT32_MAX, INT32_MIN, true},
    };
    HostRef pic = solid(16, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "groups " << c.first << " and " << c.second);
        HostRef control = collisionSurface();
        HostRef a = member(control, pic, 10, 10, c.first);
        HostRef b = member(control, pic, 14, 12, c.second);
        std::vector<HostRef> expectedMembers;
        if (c.first != 0) expectedMembers.push_back(a);
        if (c.second != 0) expectedMembers.push_back(b);
        EXPECT_EQ(members(control), expectedMembers) << "group 0 is never a member";
        const std::vector<Call> expected = c.collide ? std::vector<Call>{{b, a}} : std::vector<Call>{};
        EXPECT_EQ(pass(control), expected) << "s1 is the later member";
        host().closeControl(control);
    }
    EXPECT_EQ(locksBeyondTilePicture(), 0);
}

TEST_P(CollisionRules, GroupZeroLeavesAndReturningAppendsAtTheEnd) {
    HostRef control = collisionSurface();
    HostRef pic = solid(16, 16);
    HostRef a = member(control, pic, 0, 0, 1);
    HostRef b = member(control, pic, 4, 0, 2);
    HostRef c = member(control, pic, 8, 0, 3);
    EXPECT_EQ(members(control), (std::vector<HostRef>{a, b, c}));
    setGroup(b, 5);
    EXPECT_EQ(members(control), (std::vector<HostRef>{a, b, c})) << "a move between non-zero groups keeps the place";
    setGroup(a, 0);
    EXPECT_EQ(members(control), (std::vector<HostRef>{b, c}));
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}}));
    setGroup(a, -4);
    EXPECT_EQ(members(control), (std::vector<HostRef>{b, c, a}));
    EXPECT_EQ(pass(control), (std::vector<Call>{{a, c}, {a, b}, {c, b}})) << "the re-entered sprite is s1 now";
    EXPECT_EQ(host().moduleLocks(a), 2) << "list and set, one lock each";
    setGroup(a, 0);
    EXPECT_EQ(host().moduleLocks(a), 1);
}

TEST_P(CollisionRules, MemberWithoutBitmapIsPassedOverInBothRoles) {
    HostRef control = collisionSurface();
    HostRef pic = solid(16, 16);
    HostRef a = member(control, pic, 0, 0, 1);
    HostRef none = member(control, nullptr, 0, 0, 2);
    HostRef c = member(control, pic, 4, 4, 3);
    EXPECT_EQ(members(control), (std::vector<HostRef>{a, none, c}));
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, a}}));
}

// Where two 16 x 16 sprites meet. A stands at (100, 50); B at (bx, by).
TEST_P(CollisionRules, ContactIsStrictAndReadsTheLowSixteenBits) {
    struct Case {
        int32_t bx, by;
        bool collide;
    };
    const Case cases[] = {
        {116, 50, false},  // shares A's right edge
        {84, 50, false},   // shares A's left edge
        {100, 66, false},  // shares A's bottom edge
        {100, 34, false},  // shares A's top edge
        {116, 66, false},  // shares a corner
        {115, 50, true},   {85, 50, true},          {100, 65, true},       {115, 65, true},  {84 + 1, 34 + 1, true},
        {100 + 65536, 50, true},                    // 65,636 is 100 in 16 bits
        {100 - 65536, 50 + 2 * 65536, true},        // negative beyond 16 bits, the same place
        {116 + 65536, 50, false},
        {100 + 32768, 50, false},                   // half the range away
    };
    HostRef pic = solid(16, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "B at " << c.bx << "," << c.by);
        HostRef control = collisionSurface();
        HostRef a = member(control, pic, 100, 50, 1);
        HostRef b = member(control, pic, c.bx, c.by, 2);
        EXPECT_EQ(pass(control).size(), c.collide ? 1u : 0u);
        (void)a;
        (void)b;
        host().closeControl(control);
    }
}

TEST_P(CollisionRules, SpriteAtSeventyThousandStandsAt4464) {
    HostRef control = collisionSurface();
    HostRef pic = solid(8, 8);
    HostRef distant = member(control, pic, 70000, 20, 1);
    HostRef nearby = member(control, pic, 4464 + 7, 27, 2);
    EXPECT_EQ(pass(control), (std::vector<Call>{{nearby, distant}}));
    moveTo(nearby, 4464 + 8, 27);
    EXPECT_TRUE(pass(control).empty()) << "edge contact at 4,472";
}

TEST_P(CollisionRules, OverlapOfTransparentPixelsNeverCollides) {
    // A: columns 0..7 opaque, 8..15 white. B: the complement of a checkerboard that A's
    // opaque half shares.
    HostRef control = collisionSurface();
    HostRef leftHalf = shape(16, 16, [](int x, int) { return x < 8; });
    HostRef checker = shape(16, 16, [](int x, int y) { return (x + y) % 2 == 0; });
    HostRef antiChecker = shape(16, 16, [](int x, int y) { return (x + y) % 2 == 1; });
    HostRef a = member(control, leftHalf, 0, 0, 1);
    HostRef b = member(control, leftHalf, 8, 0, 2);  // B's opaque half lies on A's white half
    EXPECT_TRUE(pass(control).empty());
    moveTo(b, 7, 0);
    EXPECT_EQ(pass(control), (std::vector<Call>{{b, a}})) << "one opaque column shared";

    setImage(a, checker);
    setImage(b, antiChecker);
    moveTo(b, 0, 0);
    EXPECT_TRUE(pass(control).empty()) << "the whole rectangle overlaps, no opaque pixel is shared";
    moveTo(b, 1, 0);
    EXPECT_EQ(pass(control), (std::vector<Call>{{b, a}}));
    moveTo(b, 2, 2);
    EXPECT_TRUE(pass(control).empty());

    HostRef allWhite = picture(16, 16, kTransparent);
    setImage(a, allWhite);
    setImage(b, solid(16, 16));
    EXPECT_TRUE(pass(control).empty()) << "a picture of white only never collides";
}

TEST_P(CollisionRules, PairsComeLaterMemberFirstFromTheLastDown) {
    HostRef control = collisionSurface();
    HostRef pic = solid(16, 16);
    HostRef a = member(control, pic, 0, 0, 1);
    HostRef b = member(control, pic, 2, 2, 2);
    HostRef c = member(control, pic, 4, 4, 3);
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {c, a}, {b, a}}));
    HostRef d = member(control, pic, 6, 6, -1);
    EXPECT_EQ(pass(control), (std::vector<Call>{{d, c}, {d, b}, {d, a}, {c, b}, {c, a}, {b, a}}));
    setGroup(b, 1);  // now b and a share group 1
    EXPECT_EQ(pass(control), (std::vector<Call>{{d, c}, {d, b}, {d, a}, {c, b}, {c, a}}));
}

TEST_P(CollisionRules, PassWithOneMemberOrWithoutHandlerCallsNothing) {
    HostRef control = collisionSurface();
    HostRef pic = solid(16, 16);
    HostRef a = member(control, pic, 0, 0, 1);
    member(control, pic, 0, 0, 0);
    EXPECT_TRUE(pass(control).empty());
    HostRef b = member(control, pic, 0, 0, 2);
    host().clearHandler(control, "Collision");
    EXPECT_TRUE(pass(control).empty());
    EXPECT_EQ(host().moduleLocks(a), 2);
    EXPECT_EQ(host().moduleLocks(b), 2);
}

// --- handlers that change sprites during the pass -------------------------------------

class CollisionHandlers : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        control = collisionSurface();
        pic = solid(16, 16);
        a = member(control, pic, 0, 0, 1);
        b = member(control, pic, 2, 2, 2);
        c = member(control, pic, 4, 4, 3);
    }
    // Runs body once, at the handler call for (s1, s2) of the next pass.
    void at(HostRef s1, HostRef s2, std::function<void()> body) {
        onCollision = [=, done = false](HostRef x, HostRef y) mutable {
            if (!done && x == s1 && y == s2) {
                done = true;
                body();
            }
        };
    }
    HostRef control = nullptr, pic = nullptr, a = nullptr, b = nullptr, c = nullptr;
};
COLLISION_IN_EVERY_MODE(CollisionHandlers);

TEST_P(CollisionHandlers, ClosingTheLaterMemberEndsItsPairs) {
    at(c, b, [&] { closeSprite(c); });
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {b, a}}));
    EXPECT_EQ(members(control), (std::vector<HostRef>{a, b}));
    EXPECT_EQ(host().moduleLocks(c), 0) << "closed: every lock of the module given back after the pass";
    EXPECT_EQ(pass(control), (std::vector<Call>{{b, a}}));
}

TEST_P(CollisionHandlers, ClosingTheEarlierMemberSkipsItAsPartner) {
    at(c, b, [&] { closeSprite(a); });
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}}));
    EXPECT_EQ(host().moduleLocks(a), 0);
}

TEST_P(CollisionHandlers, RegroupingToZeroTakesEffectFromTheNextPass) {
    at(c, b, [&] { setGroup(c, 0); });
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {c, a}, {b, a}})) << "c's group was read at its row";
    EXPECT_EQ(members(control), (std::vector<HostRef>{a, b}));
    EXPECT_EQ(pass(control), (std::vector<Call>{{b, a}}));
}

TEST_P(CollisionHandlers, GroupOfTheLaterMemberIsReadOncePerRow) {
    at(c, b, [&] { setGroup(c, 1); });  // a's group: from here on c and a no longer collide
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {c, a}, {b, a}}));
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {b, a}}));
}

TEST_P(CollisionHandlers, PartnerRegroupedToZeroIsStillTestedAsSecond) {
    HostRef d = member(control, pic, 6, 6, 4);
    at(d, c, [&] { setGroup(b, 0); });
    EXPECT_EQ(pass(control), (std::vector<Call>{{d, c}, {d, b}, {d, a}, {c, b}, {c, a}}));
}

TEST_P(CollisionHandlers, PartnerRegroupedIntoTheSameGroupIsPassedOver) {
    at(c, b, [&] { setGroup(a, 3); });  // c's group
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {b, a}}));
}

TEST_P(CollisionHandlers, CreatedSpritesTakePartFromTheNextPass) {
    HostRef made = nullptr;
    at(c, b, [&] { made = member(control, pic, 3, 3, 9); });
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {c, a}, {b, a}}));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(pass(control), (std::vector<Call>{{made, c}, {made, b}, {made, a}, {c, b}, {c, a}, {b, a}}));
}

TEST_P(CollisionHandlers, PositionsAreReadAtEachPair) {
    // Moving a away ends its contacts within the pass; moving a far sprite into contact
    // starts one within the pass.
    at(c, b, [&] { moveTo(a, 1000, 1000); });
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}}));
    at(c, b, [&] { moveTo(a, 5, 5); });
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {c, a}, {b, a}}));
    HostRef distant = member(control, pic, -500, 300, 5);
    at(c, b, [&] { moveTo(distant, 1, 1); });
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {c, a}, {b, a}})) << "distant's row came before the move";
    at(c, b, [&] { moveTo(b, 300, 300); });
    EXPECT_EQ(pass(control), (std::vector<Call>{{distant, c}, {distant, b}, {distant, a}, {c, b}, {c, a}}));
}

TEST_P(CollisionHandlers, LaterMemberChangedByItsOwnHandlerMeetsNewPartners) {
    moveTo(a, 600, 400);
    at(c, b, [&] { moveTo(c, 605, 402); });
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {c, a}}));
    at(c, a, [&] { moveTo(c, 0, 0); });
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, a}}));
    at(c, b, [&] { setImage(c, solid(700, 16)); });  // wider, but above a
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}}));
    at(c, b, [&] { setImage(c, solid(700, 420)); });  // now it covers a too
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {c, a}}));
}

// The handler re-images c with a picture of its own, whose bitmap was the only one: the
// new bitmap, of another size, may come at the address the old one had (the pruned pass
// then must not take it for the bitmap whose box it chose its pairs by). Members far
// away make the pass long enough to go on pruned after the event.
TEST_P(CollisionHandlers, AReImagedMemberMeetsNewPartnersAlsoAtTheOldBitmapsAddress) {
    moveTo(a, 600, 400);
    setImage(c, solid(16, 16));
    for (int k = 0; k < 4; ++k) member(control, pic, 3000 + 100 * k, 3000, 5);
    const OffscreenBitmap* before = nullptr;
    const OffscreenBitmap* after = nullptr;
    at(c, b, [&] {
        before = sprite(c)->Bitmap;
        setImage(c, solid(700, 420));  // now it covers a too
        after = sprite(c)->Bitmap;
    });
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {c, a}}));
    if (before != after) std::printf("(the new bitmap came at another address)\n");
}

TEST_P(CollisionHandlers, LosingTheImageEndsTheRowAndTheFirstPartnerMayGainOne) {
    HostRef none = member(control, nullptr, 0, 0, 8);
    at(c, b, [&] {
        setImage(c, nullptr);
        setImage(none, pic);  // an earlier member gains a bitmap mid-pass
    });
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {b, a}}));
    // none sits at index 3, above c; with a bitmap now, it is tested from the next pass on.
    EXPECT_EQ(pass(control), (std::vector<Call>{{none, b}, {none, a}, {b, a}}));
}

TEST_P(CollisionHandlers, EachSnapshotSpriteHoldsOneExtraLockDuringThePass) {
    HostRef idle = member(control, pic, 200, 150, 1);  // a member that touches nothing
    std::vector<int64_t> during;
    at(c, b, [&] {
        for (HostRef s : {a, b, c, idle}) during.push_back(host().moduleLocks(s));
    });
    pass(control);
    EXPECT_EQ(during, (std::vector<int64_t>{3, 3, 3, 3})) << "list, set and pass";
    for (HostRef s : {a, b, c, idle}) EXPECT_EQ(host().moduleLocks(s), 2);
}

TEST_P(CollisionHandlers, EverythingAtOnceLeavesTheLocksBalanced) {
    HostRef other = picture(16, 16, 0x000000FF);
    int round = 0;
    onCollision = [&](HostRef s1, HostRef s2) {
        switch (round++ % 5) {
            case 0: setGroup(s2, -2); break;
            case 1: member(control, pic, 3, 3, round % 3 + 1); break;
            case 2: setImage(s1, other); break;
            case 3: closeSprite(s2); break;
            case 4: moveTo(s1, round, 1); break;
        }
    };
    for (int frame = 0; frame < 6; ++frame) {
        pass(control);
        EXPECT_EQ(host().doubleUnlocks(), 0);
        EXPECT_EQ(host().staleReferences(), 0);
    }
    for (HostRef s : members(control)) EXPECT_EQ(host().moduleLocks(s), 2);
    host().closeControl(control);
    EXPECT_EQ(locksBeyondTilePicture(), 0);
    EXPECT_EQ(host().doubleUnlocks(), 0);
}

// The pass's copy of the members is empty once the pass is over, so it keeps no pointer
// to a sprite that may be closed and freed before the next; its storage serves again.
TEST_P(CollisionRules, APassLeavesNoCopyOfTheMembersBehind) {
    HostRef control = collisionSurface();
    HostRef pic = solid(16, 16);
    HostRef a = member(control, pic, 0, 0, 1);
    HostRef b = member(control, pic, 4, 0, 2);
    const CollisionSet* set = surface(control)->Collisions;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(pass(control), (std::vector<Call>{{b, a}}));
    EXPECT_EQ(set->snapshot.Count, 0u);
    void* const* storage = set->snapshot.Items;
    host().call(b, "Close");
    HostRef c = member(control, pic, 8, 0, 3);
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, a}}));
    EXPECT_EQ(set->snapshot.Count, 0u);
    EXPECT_EQ(set->snapshot.Items, storage) << "no larger than before: the same storage";
    host().closeControl(control);
    EXPECT_EQ(locksBeyondTilePicture(), 0);
}

// --- the surface and the pass itself inside a handler ---------------------------------

TEST_P(CollisionHandlers, ClosingTheSurfaceStopsThePassAfterThatHandler) {
    const int64_t sets = CollisionSet::live();
    at(c, b, [&] { host().closeControl(control); });
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}}));
    EXPECT_EQ(locksBeyondTilePicture(), 0) << "the pass unlocked its snapshot";
    EXPECT_EQ(CollisionSet::live(), sets - 1) << "the set released during its pass is freed when the pass ends";
    EXPECT_EQ(host().doubleUnlocks(), 0);
    EXPECT_EQ(host().staleReferences(), 0);
    for (HostRef s : {a, b, c}) {
        EXPECT_EQ(sprite(s)->Surface, nullptr);
        EXPECT_EQ(host().refCount(s), 1) << "only the test's reference is left";
    }
}

TEST_P(CollisionHandlers, UpdateInsideTheHandlerRaisesNextFrameAndComposesButNoSecondPass) {
    int frames = 0;
    host().setHandler(control, "NextFrame", [&](HostRef, const std::vector<Value>&) { ++frames; });
    HostRef d = member(control, picture(8, 8, 0x0000FF00), 200, 100, 0);
    std::vector<int64_t> locksInside;
    uint32_t composedInside = 0;
    at(c, b, [&] {
        moveTo(d, 30, 150);
        update(control);
        composedInside = window().pixel(32, 152) & 0xFFFFFF;
        for (HostRef s : {a, b, c}) locksInside.push_back(host().moduleLocks(s));
    });
    EXPECT_EQ(pass(control), (std::vector<Call>{{c, b}, {c, a}, {b, a}})) << "no pairs of an inner pass";
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(composedInside, 0x0000FF00u) << "the inner Update composed";
    EXPECT_EQ(locksInside, (std::vector<int64_t>{3, 3, 3})) << "the inner pass locked nothing";
    for (HostRef s : {a, b, c}) EXPECT_EQ(host().moduleLocks(s), 2);
}

TEST_P(CollisionHandlers, HandlerThatAlwaysCallsUpdateDoesNotRecurse) {
    int depth = 0, deepest = 0;
    onCollision = [&](HostRef, HostRef) {
        ++depth;
        deepest = std::max(deepest, depth);
        if (depth < 3) update(control);  // bounded, so that a recursing pass fails rather than hangs
        --depth;
    };
    // The set grows inside the handler, as it did when an inner pass freed the snapshot.
    host().setHandler(control, "NextFrame", [&](HostRef, const std::vector<Value>&) {
        if (depth > 0 && members(control).size() < 6) member(control, pic, 1, 1, 6);
    });
    const std::vector<Call> outer = pass(control);
    EXPECT_EQ(outer, (std::vector<Call>{{c, b}, {c, a}, {b, a}}));
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(members(control).size(), 6u);
    EXPECT_EQ(host().doubleUnlocks(), 0);
    for (HostRef s : members(control)) EXPECT_EQ(host().moduleLocks(s), 2);
    EXPECT_EQ(pass(control).size(), 12u) << "the next pass sees all six members (three share group 6)";
}

TEST_P(CollisionHandlers, RunFramesTestCollisionsAfterNextFrame) {
    int frames = 0;
    std::vector<int> framesAtCalls;
    host().setHandler(control, "NextFrame", [&](HostRef, const std::vector<Value>&) {
        ++frames;
        if (frames == 2) moveTo(a, 500, 500);  // before this frame's pass
        if (frames == 3) host().call(control, "Stop");
    });
    onCollision = [&](HostRef, HostRef) { framesAtCalls.push_back(frames); };
    host().set(control, "FrameSpeed", Value::of(0));
    host().call(control, "Run");
    EXPECT_EQ(framesAtCalls, (std::vector<int>{1, 1, 1, 2, 3}));
}

}  // namespace
}  // namespace collision_test
