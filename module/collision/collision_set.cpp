// CollisionSet: its members, and the collision pass in each of its ways.
#include "module/collision/collision_set.h"

#include <algorithm>
#include <functional>
#include <new>
#include <vector>

#include "module/bitmap/offscreen_bitmap.h"
#include "module/collision/pair_test.h"
#include "module/fast_paths.h"
#include "module/plugin/host_interface.h"
#include "module/plugin/services.h"
#include "module/sprite/sprite_lists.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/surface_state.h"
#include "module/wrap.h"

namespace {

// A pass counts members with signed 16-bit indices.
constexpr uint32_t kMostMembersPerPass = 32767;

bool groupsMayCollide(int32_t a, int32_t b) { return !((a >= 0) & (b >= 0) & (a == b)); }

// What a pruned pass assumed of a sprite when it chose its candidate pairs.
struct Geometry {
    int32_t x, y;
    const OffscreenBitmap* bitmap;
    int32_t width, height;

    static Geometry of(const SpriteState* s) {
        const OffscreenBitmap* b = s->Bitmap;
        return {s->X, s->Y, b, b != nullptr ? b->width : 0, b != nullptr ? b->height : 0};
    }
    bool operator==(const Geometry& o) const {
        return x == o.x && y == o.y && bitmap == o.bitmap && width == o.width && height == o.height;
    }
};

// Candidate pairs from the boxes at the start of the pass, by sort and sweep on the left
// edge; boxes that wrap in 16 bits are paired with everything. Sorted into the pairwise
// order: higher index first, then its partners from high to low.
void candidatePairs(const PointerArray& snapshot, int32_t count, std::vector<Geometry>& geometry,
                    std::vector<Rect16>& boxes, std::vector<uint64_t>& pairs) {
    std::vector<int32_t> byLeft, wrapped;
    for (int32_t k = 0; k < count; ++k) {
        geometry[k] = Geometry::of(snapshot.Item<SpriteState>(uint32_t(k)));
        const Geometry& g = geometry[k];
        boxes[k] = rect16(g.x, g.y, g.width, g.height);
        if (geometry[k].bitmap == nullptr) continue;
        (boxes[k].wraps() ? wrapped : byLeft).push_back(k);
    }
    std::sort(byLeft.begin(), byLeft.end(), [&](int32_t a, int32_t b) { return boxes[a].left < boxes[b].left; });
    auto addPair = [&](int32_t a, int32_t b) {
        const uint32_t hi = uint32_t(std::max(a, b)), lo = uint32_t(std::min(a, b));
        pairs.push_back((uint64_t{hi} << 32) | lo);
    };
    std::vector<int32_t> active;
    for (int32_t k : byLeft) {
        const Rect16& box = boxes[k];
        size_t kept = 0;
        for (int32_t t : active) {
            if (boxes[t].right < box.left) continue;  // it cannot meet this box or any later one
            active[kept++] = t;
            if (meetsOrTouches(boxes[t], box)) addPair(t, k);
        }
        active.resize(kept);
        active.push_back(k);
    }
    for (int32_t w : wrapped) {
        for (int32_t k = 0; k < count; ++k) {
            if (k == w || geometry[k].bitmap == nullptr) continue;
            if (boxes[k].wraps() && k < w) continue;  // each wrapped pair once
            addPair(w, k);
        }
    }
    std::sort(pairs.begin(), pairs.end(), std::greater<uint64_t>());

}

}  // namespace

CollisionSet::CollisionSet(SurfaceState* owner) : owner(owner), members{}, snapshot{} { ++gLive; }

CollisionSet::~CollisionSet() {
    --gLive;
    snapshot.Release();
    members.Release();
}

void CollisionSet::release(CollisionSet* set) {
    if (set == nullptr) return;
    if (set->passRunning_) {
        set->released_ = true;  // the running pass frees it when it has unlocked its snapshot
        return;
    }
    delete set;
}

void CollisionSet::add(SpriteState* sprite) {
    if (sprite->Group == 0 || sprite->InCollisionSet) return;
    if (!members.Append(sprite)) return;
    sprite->InCollisionSet = 1;
    svc::lockObject(sprite->HostObject);
}

void CollisionSet::remove(SpriteState* sprite) {
    if (!sprite->InCollisionSet) return;
    const int64_t slot = findSprite(members, sprite);
    if (slot < 0) return;
    members.RemoveAt(uint32_t(slot));
    sprite->InCollisionSet = 0;
    svc::unlockObject(sprite->HostObject);
}

void CollisionSet::refile(SpriteState* sprite) {
    if (sprite->Group != 0) {
        add(sprite);
    } else {
        remove(sprite);
    }
}

bool CollisionSet::testPair(SpriteState* a, SpriteState* b) { return testPairPerPixel(a, b); }

bool CollisionSet::raise(void* handler, SpriteState* a, SpriteState* b) {
    ++eventsThisPass_;
    reinterpret_cast<CollisionHandler>(handler)(owner->HostObject, a->HostObject, b->HostObject);
    return !released_;
}

void CollisionSet::checkAll(void* handler) {
    // A pass started from inside a handler of this set's own pass (through Update) would
    // reuse the snapshot the outer pass is reading: it returns at once.
    if (handler == nullptr || members.Count < 2 || passRunning_) return;
    const uint32_t n = members.Count;
    if (snapshot.Count < n) {
        snapshot.Release();
        if (!snapshot.Resize(n + members.GrowthStep)) return;
        snapshot.Count = n;
    }
    std::copy(members.Items, members.Items + n, snapshot.Items);
    const auto count = static_cast<int32_t>(std::min(n, kMostMembersPerPass));

    passRunning_ = true;
    eventsThisPass_ = 0;
    for (uint32_t i = 0; i < n; ++i) svc::lockObject(snapshot.Item<SpriteState>(i)->HostObject);
    switch (pathModes().collision) {
        case CollisionMode::PerPixel: pairwise(handler, count - 1, count - 2, 0, &testPairPerPixel); break;
        case CollisionMode::Packed: pairwise(handler, count - 1, count - 2, 0, &testPairPacked); break;
        case CollisionMode::Pruned: pruned(handler, count); break;
        case CollisionMode::Adaptive:
            // After every event the pruned pass checks the sprites its remaining pairs
            // depend on, a cost that passes full of events do not repay: when the last
            // pass raised as many events as there are members, this one goes pairwise.
            if (int64_t{eventsLastPass_} >= count) {
                pairwise(handler, count - 1, count - 2, 0, &testPairPacked);
            } else {
                pruned(handler, count);
            }
            break;
    }
    for (uint32_t i = 0; i < n; ++i) svc::unlockObject(snapshot.Item<SpriteState>(i)->HostObject);
    passRunning_ = false;
    eventsLastPass_ = eventsThisPass_;
    if (released_) delete this;
}

void CollisionSet::pairwise(void* handler, int32_t fromRow, int32_t fromColumn, int32_t groupOfFromRow,
                            PairTest test) {
    // The snapshot stays as it is for the whole pass (a nested pass returns at once).
    void* const* members = snapshot.Items;
    for (int32_t i = fromRow; i >= 0; --i) {
        SpriteState* a = snapshot.Item<SpriteState>(uint32_t(i));
        int32_t j = i - 1;
        int32_t groupA;
        if (i == fromRow && fromColumn != i - 1) {
            // Resuming a row whose first pairs were already visited: its group was read then.
            groupA = groupOfFromRow;
            j = fromColumn;
        } else {
            groupA = a->Group;  // read once for all of A's pairs
            if (groupA == 0 || a->Bitmap == nullptr) continue;
        }
        if (a->Bitmap == nullptr) continue;
        Rect16 boxA = currentRect(a);
        for (; j >= 0; --j) {
            auto* b = static_cast<SpriteState*>(members[j]);
            if (b->Bitmap == nullptr) continue;
            // One branch for both tests, whose outcomes follow no pattern from pair to pair.
            const bool rectsMeet = meetsOrTouches(boxA, currentRect(b));
            const bool candidate = groupsMayCollide(groupA, b->Group) & rectsMeet;
            if (!candidate || !test(a, b)) continue;
            if (!raise(handler, a, b)) return;
            if (a->Bitmap == nullptr) break;
            boxA = currentRect(a);  // the handler may have moved or re-imaged it
        }
    }
}

void CollisionSet::pruned(void* handler, int32_t count) {
    std::vector<Geometry> geometry;
    std::vector<Rect16> boxes;
    std::vector<uint64_t> pairs;  // (higher index << 32) | lower index
    try {
        geometry.resize(static_cast<size_t>(count));
        boxes.resize(static_cast<size_t>(count));
        candidatePairs(snapshot, count, geometry, boxes, pairs);
    } catch (const std::bad_alloc&) {
        // No memory for the candidates: the pairwise order needs none.
        pairwise(handler, count - 1, count - 2, 0, &testPairPacked);
        return;
    }

    // A handler may move, regroup, close or re-image sprites: after each event the pass
    // checks that every sprite its remaining pairs depend on is as it was; if not, the
    // rest of the pass continues in the pairwise order. While no bitmap has been made
    // since the candidates were chosen, an unchanged bitmap pointer is an unchanged size.
    const uint64_t bitmapsMade = OffscreenBitmap::constructions();
    auto unchangedUpTo = [&](int32_t last) {
        const bool sameBitmaps = OffscreenBitmap::constructions() == bitmapsMade;
        for (int32_t k = 0; k <= last; ++k) {
            const SpriteState* t = snapshot.Item<SpriteState>(uint32_t(k));
            const Geometry& g = geometry[k];
            if (t->X != g.x || t->Y != g.y || t->Bitmap != g.bitmap) return false;
            if (!sameBitmaps && !(Geometry::of(t) == g)) return false;
        }
        return true;
    };
    // Those checks cost up to one look per remaining sprite and event: when they have
    // cost as much as an eighth of all pairwise tests, the pass goes on pairwise (which
    // needs no check) rather than spend more than the pairwise pass would.
    const int64_t checkBudget = int64_t{count} * (count - 1) / 8;
    int64_t checksDone = 0;
    size_t p = 0;
    for (int32_t i = count - 1; i >= 0; --i) {
        SpriteState* a = snapshot.Item<SpriteState>(uint32_t(i));
        const int32_t groupA = a->Group;
        const bool rowActive = groupA != 0 && a->Bitmap != nullptr;
        for (; p < pairs.size() && int32_t(pairs[p] >> 32) == i; ++p) {
            if (!rowActive) continue;
            const auto j = int32_t(uint32_t(pairs[p]));
            SpriteState* b = snapshot.Item<SpriteState>(uint32_t(j));
            if (b->Bitmap == nullptr || !groupsMayCollide(groupA, b->Group) || !testPairPacked(a, b)) continue;
            if (!raise(handler, a, b)) return;
            checksDone += i + 1;
            if (checksDone > checkBudget || !unchangedUpTo(i)) {
                if (a->Bitmap == nullptr) {
                    pairwise(handler, i - 1, i - 2, 0, &testPairPacked);
                } else {
                    pairwise(handler, i, j - 1, groupA, &testPairPacked);
                }
                return;
            }
        }
    }
}
