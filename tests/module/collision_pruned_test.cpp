// The collision pass in each of its modes against the plain pairwise pass written out here.
//
// Above all the pruned mode, which skips pairs whose rectangles cannot meet: two identical
// worlds, one tested through Update, the other through the pass below, with handlers that
// move, regroup, re-image, close, attach and create sprites. Both must raise the same calls
// in the same order.
#include <functional>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "module/bitmap/offscreen_bitmap.h"
#include "module/collision/pair_test.h"
#include "tests/module/collision_support.h"

namespace collision_test {
namespace {

class CollisionAgainstPairwise : public CollisionTest {
protected:
    struct World {
        HostRef control = nullptr;
        std::vector<HostRef> sprites;  // by id: the order in which the test made them
        std::map<HostRef, int> ids;
        std::mt19937 rng;
        std::vector<std::pair<int, int>> calls;  // (id of s1, id of s2)
    };

    void SetUp() override {
        CollisionTest::SetUp();
        std::mt19937 rng(99);
        auto coin = std::bernoulli_distribution(0.5);
        for (int k = 0; k < 8; ++k) {
            const int w = std::uniform_int_distribution<int>(4, 70)(rng);
            const int h = std::uniform_int_distribution<int>(4, 40)(rng);
            const bool holes = k % 3 != 0;
            pictures_.push_back(shape(w, h, [&](int x, int y) { return !holes || coin(rng) || (x + y) % 5 == 0; }));
        }
    }

    HostRef worldSurface(World& world) {
        return host().addControl(window(), "SpriteSurface", 0, 0, 256, 192,
                                 {{"Collision", [this, &world](HostRef, const std::vector<Value>& args) {
                                       onCall(world, args.at(0).ref, args.at(1).ref);
                                   }}});
    }

    int32_t randomGroup(std::mt19937& rng) {
        static const int32_t groups[] = {0, 1, 1, 2, 3, -1, -1, -2};
        return groups[std::uniform_int_distribution<size_t>(0, std::size(groups) - 1)(rng)];
    }
    HostRef randomPicture(std::mt19937& rng) {
        const size_t k = std::uniform_int_distribution<size_t>(0, pictures_.size())(rng);
        return k == pictures_.size() ? nullptr : pictures_[k];
    }
    // Mostly within a field of 1,000 x 800 pixels, where most pairs lie far apart; a few
    // near the 16-bit limits and beyond them.
    // In a crowd, within 160 x 120 pixels, where most sprites meet several others.
    std::pair<int32_t, int32_t> randomPlace(std::mt19937& rng) {
        const int kind = std::uniform_int_distribution<int>(0, 19)(rng);
        auto in = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
        if (crowded_) return {in(0, 160), in(0, 120)};
        if (drift_) return {in(-300, 700), in(-300, 500)};  // none of them wraps
        if (kind == 0) return {in(32700, 32767), in(-40, 40)};
        if (kind == 1) return {in(-32768, -32700), in(32700, 32767)};
        if (kind == 2) return {in(0, 1000) + 65536 * in(-3, 3), in(0, 800)};
        return {in(-300, 700), in(-300, 500)};
    }

    void make(World& world, HostRef pic, int32_t x, int32_t y, int32_t group) {
        HostRef s = newSprite(world.control, pic, x, y);
        setGroup(s, group);
        world.ids[s] = int(world.sprites.size());
        world.sprites.push_back(s);
    }

    // The handler of both worlds: records the call, then does what the world's generator
    // draws. Equal calls so far draw equal actions.
    void onCall(World& world, HostRef s1, HostRef s2) {
        world.calls.push_back({world.ids.at(s1), world.ids.at(s2)});
        if (quiet_) return;
        std::mt19937& rng = world.rng;
        auto pick = [&] { return world.sprites[std::uniform_int_distribution<size_t>(0, world.sprites.size() - 1)(rng)]; };
        switch (std::uniform_int_distribution<int>(0, 15)(rng)) {
            case 0: case 1: {  // move one onto another: new contacts in this very pass
                HostRef s = pick();
                const SpriteState* target = sprite(pick());
                moveTo(s, target->X + std::uniform_int_distribution<int>(-8, 8)(rng), target->Y + 3);
                break;
            }
            case 2: {
                auto [x, y] = randomPlace(rng);
                moveTo(pick(), x, y);
                break;
            }
            case 3: setGroup(pick(), randomGroup(rng)); break;
            case 4: setGroup(s1, randomGroup(rng)); break;
            case 5: closeSprite(std::bernoulli_distribution(0.5)(rng) ? s1 : s2); break;
            case 6: closeSprite(pick()); break;
            case 7: setImage(pick(), randomPicture(rng)); break;
            case 8: {
                const SpriteState* nearby = sprite(s2);
                make(world, randomPicture(rng), nearby->X + 2, nearby->Y + 2, randomGroup(rng) | 1);
                break;
            }
            case 10: {  // the later member itself moves onto another
                const SpriteState* target = sprite(pick());
                moveTo(s1, target->X + 1, target->Y + std::uniform_int_distribution<int>(-5, 5)(rng));
                break;
            }
            case 9: host().call(world.control, "Attach", {Value::object(pick(), ValueType::Sprite)}); break;
            default: break;
        }
    }

    // The pass as the set's contract states it, pair by pair.
    void pairwisePass(World& world) {
        const CollisionSet* set = surface(world.control)->Collisions;
        ASSERT_NE(set, nullptr);
        const int32_t n = int32_t(set->members.Count);
        if (n < 2) return;
        std::vector<SpriteState*> snapshot;
        for (int32_t k = 0; k < n; ++k) snapshot.push_back(set->members.Item<SpriteState>(uint32_t(k)));
        const std::vector<HostRef> held = world.sprites;
        for (HostRef s : held) host().lock(s);  // as the pass locks its snapshot
        for (int32_t i = n - 1; i >= 0; --i) {
            SpriteState* a = snapshot[size_t(i)];
            const int32_t groupA = a->Group;
            if (groupA == 0 || a->Bitmap == nullptr) continue;
            for (int32_t j = i - 1; j >= 0; --j) {
                SpriteState* b = snapshot[size_t(j)];
                if (b->Bitmap == nullptr) continue;
                const int32_t groupB = b->Group;
                if (groupA >= 0 && groupB >= 0 && groupA == groupB) continue;
                if (!testPairPerPixel(a, b)) continue;
                onCall(world, a->HostObject, b->HostObject);
                if (a->Bitmap == nullptr) break;
            }
        }
        for (HostRef s : held) host().unlock(s);
    }

    // The same frames of both worlds, through Update and through pairwisePass; returns the
    // calls made.
    int compareWorlds(uint32_t seed, int count) {
        int totalCalls = 0;
        World tested, reference;
        tested.control = worldSurface(tested);
        reference.control = worldSurface(reference);
        std::mt19937 scene(seed);
        for (int k = 0; k < count; ++k) {
            HostRef pic = randomPicture(scene);
            auto [x, y] = randomPlace(scene);
            const int32_t group = randomGroup(scene);
            make(tested, pic, x, y, group);
            make(reference, pic, x, y, group);
        }
        for (int frame = 0; frame < 20; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            tested.rng.seed(seed * 1000 + frame);
            reference.rng.seed(seed * 1000 + frame);
            tested.calls.clear();
            reference.calls.clear();
            update(tested.control);
            pairwisePass(reference);
            EXPECT_EQ(tested.calls, reference.calls);
            if (tested.calls != reference.calls) break;
            EXPECT_EQ(members(tested.control).size(), members(reference.control).size());
            totalCalls += int(tested.calls.size());
            // Drifting: every sprite steps a few pixels, as in a game's frames, and every
            // fifth frame all of them are scattered anew.
            for (size_t id = 0; drift_ && id < tested.sprites.size(); ++id) {
                int32_t x = sprite(tested.sprites[id])->X, y = sprite(tested.sprites[id])->Y;
                if (frame % 5 == 4) {
                    std::tie(x, y) = randomPlace(scene);
                } else {
                    x += std::uniform_int_distribution<int32_t>(-6, 6)(scene);
                    y += std::uniform_int_distribution<int32_t>(-3, 3)(scene);
                }
                moveTo(tested.sprites[id], x, y);
                moveTo(reference.sprites[id], x, y);
            }
            // Between frames, a few sprites wander as a NextFrame handler would move them.
            for (int k = 0; k < 5; ++k) {
                const size_t id = std::uniform_int_distribution<size_t>(0, tested.sprites.size() - 1)(scene);
                auto [x, y] = randomPlace(scene);
                moveTo(tested.sprites[id], x, y);
                moveTo(reference.sprites[id], x, y);
            }
        }
        host().closeControl(tested.control);
        host().closeControl(reference.control);
        // Sprites a handler re-imaged after closing them hold their picture until closed again.
        for (World* w : {&tested, &reference})
            for (HostRef s : w->sprites) closeSprite(s);
        EXPECT_EQ(locksBeyondTilePicture(), 0);
        EXPECT_EQ(host().doubleUnlocks(), 0);
        EXPECT_EQ(host().staleReferences(), 0);
        return totalCalls;
    }

    std::vector<HostRef> pictures_;
    bool crowded_ = false;
    bool drift_ = false;
    bool quiet_ = false;  // the handler only counts, as a scene's score does
};
COLLISION_IN_EVERY_MODE(CollisionAgainstPairwise);

TEST_P(CollisionAgainstPairwise, SameCallsInTheSameOrderAsThePairwisePass) {
    int totalCalls = 0;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        totalCalls += compareWorlds(seed, 40 + int(seed) * 40);
    }
    EXPECT_GT(totalCalls, 1000) << "too few contacts to compare";
}

// Most rows of the pass raise events, so the handlers' moves land between events of one
// row and between rows that follow each other.
TEST_P(CollisionAgainstPairwise, SameCallsInACrowdWhereMostPairsMeet) {
    crowded_ = true;
    int totalCalls = 0;
    for (uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        totalCalls += compareWorlds(seed, 30 + int(seed) * 2);
    }
    EXPECT_GT(totalCalls, 2000) << "too few contacts to compare";
}

// Frame after frame every sprite drifts a little (the next pass finds its candidates from
// nearly the same order of edges), and now and then all of them scatter at once; with
// handlers that change nothing (the same members every frame) and with the busy ones.
TEST_P(CollisionAgainstPairwise, SameCallsWhileEverySpriteDriftsFromFrameToFrame) {
    drift_ = true;
    int totalCalls = 0;
    for (bool quiet : {true, false}) {
        quiet_ = quiet;
        for (uint32_t seed : {21u, 22u}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (quiet ? ", quiet handler" : ""));
            crowded_ = seed == 22u;
            totalCalls += compareWorlds(seed, crowded_ ? 40 : 300);
        }
    }
    EXPECT_GT(totalCalls, 1000) << "too few contacts to compare";
}

// One handler call moves one sprite into contact with another, where the pass's next pairs
// must see it: later in the same row, in the row right after, or after the last event.
// Sprites are 16 x 16 and solid; the expected calls are the pairwise ones.
class MovesBetweenEvents : public CollisionTest {};
COLLISION_IN_EVERY_MODE(MovesBetweenEvents);

TEST_P(MovesBetweenEvents, NewContactsAreRaisedWhereThePairwiseOrderMeetsThem) {
    struct Place {
        int32_t x, y, group;
    };
    struct Case {
        const char* what;
        std::vector<Place> members;         // in order of entry
        std::pair<int, int> at;             // the call whose handler moves
        int moved;                          // which member moves, to (toX, toY)
        int32_t toX, toY;
        std::vector<std::pair<int, int>> calls;
    };
    const Case cases[] = {
        {"the later member moves onto a partner it passes before its row's next event",
         {{44, 0, 2}, {70, 0, 2}, {20, 0, 2}, {30, 0, 1}}, {3, 2}, 3, 56, 0, {{3, 2}, {3, 1}, {3, 0}}},
        {"a partner below the row's last event moves onto the later member; the next event is in the next row",
         {{100, 0, 2}, {10, 0, 2}, {20, 0, 1}, {0, 0, 1}}, {3, 1}, 0, 0, 5, {{3, 1}, {3, 0}, {2, 1}}},
        {"a member moves into the next row's first pairs, before its first event",
         {{10, 0, 3}, {200, 0, 1}, {20, 0, 2}, {0, 0, 1}}, {3, 0}, 1, 25, 0, {{3, 0}, {2, 1}, {2, 0}, {1, 0}}},
        {"a partner moves onto the later member after the pass's last event",
         {{200, 0, 2}, {10, 0, 2}, {0, 0, 1}}, {2, 1}, 0, 5, 5, {{2, 1}, {2, 0}}},
        {"a partner moves only down, onto the later member",
         {{5, 80, 2}, {10, 0, 2}, {0, 0, 1}}, {2, 1}, 0, 5, 5, {{2, 1}, {2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostRef control = collisionSurface(400, 100);
        HostRef pic = solid(16, 16);
        std::vector<HostRef> sprites;
        for (const Place& m : c.members) sprites.push_back(member(control, pic, m.x, m.y, m.group));
        bool done = false;
        onCollision = [&](HostRef s1, HostRef s2) {
            if (done || s1 != sprites[size_t(c.at.first)] || s2 != sprites[size_t(c.at.second)]) return;
            done = true;
            moveTo(sprites[size_t(c.moved)], c.toX, c.toY);
        };
        std::vector<Call> expected;
        for (auto [s1, s2] : c.calls) expected.push_back({sprites[size_t(s1)], sprites[size_t(s2)]});
        EXPECT_EQ(pass(control), expected);
        onCollision = nullptr;
        host().closeControl(control);
    }
}

// A scattered crowd, one pair of it touching: the pass runs pruned (not the all-pairs scan
// that gives the same events), also when the handler re-images a member whose pairs the
// pass has done with, which makes a bitmap; forced all-pairs, it looks at every pair.
class PrunedCrowd : public ModuleTest {
protected:
    PrunedCrowd() : ModuleTest(linkedModule()) {}
};

TEST_F(PrunedCrowd, AScatteredCrowdRunsPrunedWithOrWithoutAHandlerThatMakesABitmap) {
    constexpr int kMembers = 3000;
    int raised = 0;
    std::function<void()> onCollision;
    HostRef control = host().addControl(window(), "SpriteSurface", 0, 0, 640, 480,
                                        {{"Collision", [&](HostRef, const std::vector<host::Value>&) {
                                              ++raised;
                                              if (onCollision) onCollision();
                                          }}});
    HostRef small = picture(4, 4, kOpaque), other = picture(6, 6, kOpaque);
    std::vector<HostRef> sprites;
    for (int k = 0; k < kMembers; ++k) {
        // Members 0 and 1 overlap; the rest stand apart on a grid, 6 pixels between boxes.
        const int x = k == 0 ? 0 : k == 1 ? 2 : 20 + (k % 60) * 10;
        const int y = k == 0 ? 0 : k == 1 ? 2 : 20 + (k / 60) * 10;
        sprites.push_back(newSprite(control, small, x, y));
        host().set(sprites.back(), "Group", host::Value::of(k == 0 ? 1 : 2));
    }
    auto pass = [&] {
        raised = 0;
        host().call(control, "Update");
        return surface(control)->Collisions->lastPass();
    };
    using Way = CollisionSet::PassWay;
    const CollisionSet::PassRecord plain = pass();
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(plain.way, Way::Pruned);
    EXPECT_EQ(plain.pairsExamined, 1u) << "the one pair whose boxes meet";

    // The last member's pairs are visited first: re-imaging it after the event changes
    // nothing the pass has still to visit.
    bool big = false;
    onCollision = [&] {
        big = !big;
        host().set(sprites.back(), "Image", host::Value::object(big ? other : small, host::ValueType::Picture));
    };
    const uint64_t bitmapsBefore = OffscreenBitmap::constructions();
    const CollisionSet::PassRecord reimaged = pass();
    EXPECT_GT(OffscreenBitmap::constructions(), bitmapsBefore) << "the handler made a bitmap";
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(reimaged.way, Way::Pruned);
    EXPECT_EQ(reimaged.pairsExamined, 1u);
    onCollision = nullptr;

    {
        const PathSwitch allPairs(CollisionMode::Packed);
        const CollisionSet::PassRecord scan = pass();
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(scan.way, Way::AllPairs);
        EXPECT_EQ(scan.pairsExamined, uint64_t(kMembers) * (kMembers - 1) / 2);
    }
    for (HostRef s : sprites) host().unlock(s);
    host().unlock(small);
    host().unlock(other);
}

}  // namespace
}  // namespace collision_test
