// The collision pass in each of its modes against the plain pairwise pass written out here.
//
// Above all the pruned mode, which skips pairs whose rectangles cannot meet: two identical
// worlds, one tested through Update, the other through the pass below, with handlers that
// move, regroup, re-image, close, attach and create sprites. Both must raise the same calls
// in the same order.
#include <map>
#include <random>
#include <vector>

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
    std::pair<int32_t, int32_t> randomPlace(std::mt19937& rng) {
        const int kind = std::uniform_int_distribution<int>(0, 19)(rng);
        auto in = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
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

    std::vector<HostRef> pictures_;
};
COLLISION_IN_EVERY_MODE(CollisionAgainstPairwise);

TEST_P(CollisionAgainstPairwise, SameCallsInTheSameOrderAsThePairwisePass) {
    int totalCalls = 0;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        World tested, reference;
        tested.control = worldSurface(tested);
        reference.control = worldSurface(reference);
        std::mt19937 scene(seed);
        const int count = 40 + int(seed) * 40;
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
            ASSERT_EQ(tested.calls, reference.calls);
            ASSERT_EQ(members(tested.control).size(), members(reference.control).size());
            totalCalls += int(tested.calls.size());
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
    }
    EXPECT_GT(totalCalls, 1000) << "too few contacts to compare";
}

}  // namespace
}  // namespace collision_test
