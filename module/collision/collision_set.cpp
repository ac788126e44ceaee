// CollisionSet: its members, and the collision pass in each of its ways.
#include "module/collision/collision_set.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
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

uint64_t positionOf(const SpriteState* s) {
    static_assert(offsetof(SpriteState, Y) == offsetof(SpriteState, X) + 4);
    uint32_t xy[2];
    std::memcpy(xy, &s->X, sizeof xy);
    return uint64_t{xy[0]} | uint64_t{xy[1]} << 32;
}

// What a pruned pass assumed of a sprite when it chose its candidate pairs.
struct Geometry {
    int32_t x, y;
    const OffscreenBitmap* bitmap;
    int32_t width, height;

    static Geometry of(const SpriteState* s) {
        const OffscreenBitmap* b = s->Bitmap;
        return {s->X, s->Y, b, b != nullptr ? b->width : 0, b != nullptr ? b->height : 0};
    }
    // X and Y in one word, as positionOf reads them.
    uint64_t position() const { return uint64_t(uint32_t(x)) | uint64_t(uint32_t(y)) << 32; }
    bool operator==(const Geometry& o) const {
        return x == o.x && y == o.y && bitmap == o.bitmap && width == o.width && height == o.height;
    }
};

// The pairs a pruned pass tests, in the pairwise order: row i's partners, from high to low,
// are partners[first[i]] .. partners[first[i + 1] - 1], each lower than i.
struct Candidates {
    std::vector<int32_t> first, partners;
};

// Candidate pairs from the boxes at the start of the pass, by sort and sweep on the left
// edge; boxes that wrap in 16 bits are paired with everything. False when there are more
// than mostPairs.
bool candidatePairs(const PointerArray& snapshot, int32_t count, std::vector<Geometry>& geometry,
                    Candidates& out, size_t mostPairs) {
    std::vector<Rect16> boxes(static_cast<size_t>(count));
    std::vector<int32_t> byLeft, wrapped;
    for (int32_t k = 0; k < count; ++k) {
        geometry[k] = Geometry::of(snapshot.Item<SpriteState>(uint32_t(k)));
        const Geometry& g = geometry[k];
        boxes[k] = rect16(g.x, g.y, g.width, g.height);
        if (geometry[k].bitmap == nullptr) continue;
        (boxes[k].wraps() ? wrapped : byLeft).push_back(k);
    }
    std::sort(byLeft.begin(), byLeft.end(), [&](int32_t a, int32_t b) { return boxes[a].left < boxes[b].left; });

    // Pairs (an earlier box's index << 32 | a later box's) in the order found; which of the
    // two is the higher index is sorted out with the rows. The sweep writes a slot for every
    // active box and keeps those that meet, without branches: which boxes meet follows no
    // pattern. The active boxes are held with their rectangles, in the order they came.
    std::vector<uint64_t> found(64);
    size_t pairs = 0;
    auto room = [&](size_t more) {
        if (pairs + more > found.size()) found.resize(std::max(found.size() * 2, pairs + more));
    };
    struct Active {
        Rect16 box;
        uint32_t index;
    };
    std::vector<Active> active;
    for (int32_t k : byLeft) {
        const Rect16 box = boxes[k];
        room(active.size());
        uint64_t* slot = found.data();
        size_t kept = 0;
        for (const Active a : active) {
            active[kept] = a;
            kept += a.box.right >= box.left;  // else it cannot meet this box or any later one
            slot[pairs] = uint64_t{a.index} << 32 | uint32_t(k);
            pairs += meetsOrTouches(a.box, box);
        }
        active.resize(kept);
        active.push_back({box, uint32_t(k)});
        if (pairs > mostPairs) return false;
    }
    for (int32_t w : wrapped) {
        room(size_t(count));
        for (int32_t k = 0; k < count; ++k) {
            if (k == w || geometry[k].bitmap == nullptr) continue;
            if (boxes[k].wraps() && k < w) continue;  // each wrapped pair once
            found[pairs++] = uint64_t{uint32_t(w)} << 32 | uint32_t(k);
        }
        if (pairs > mostPairs) return false;
    }
    for (size_t p = 0; p < pairs; ++p) {
        const auto a = uint32_t(found[p] >> 32), b = uint32_t(found[p]);
        found[p] = uint64_t{std::max(a, b)} << 32 | std::min(a, b);  // (higher << 32) | lower
    }

    // Into rows by counting, then each row's few partners from high to low.
    out.first.assign(size_t(count) + 1, 0);
    for (size_t p = 0; p < pairs; ++p) ++out.first[(found[p] >> 32) + 1];
    for (int32_t i = 0; i < count; ++i) out.first[i + 1] += out.first[i];
    out.partners.resize(pairs);
    std::vector<int32_t> next(out.first.begin(), out.first.end() - 1);
    for (size_t p = 0; p < pairs; ++p) out.partners[next[found[p] >> 32]++] = int32_t(uint32_t(found[p]));
    for (int32_t i = 0; i < count; ++i)
        std::sort(out.partners.begin() + out.first[i], out.partners.begin() + out.first[i + 1], std::greater<int32_t>());
    return true;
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
    lastPass_ = {};
    for (uint32_t i = 0; i < n; ++i) svc::lockObject(snapshot.Item<SpriteState>(i)->HostObject);
    switch (pathModes().collision) {
        case CollisionMode::PerPixel: pairwise(handler, count - 1, count - 2, 0, &testPairPerPixel); break;
        case CollisionMode::Packed: pairwise(handler, count - 1, count - 2, 0, &testPairPacked); break;
        case CollisionMode::Pruned: pruned(handler, count, false); break;
        case CollisionMode::Adaptive: pruned(handler, count, true); break;
    }
    for (uint32_t i = 0; i < n; ++i) svc::unlockObject(snapshot.Item<SpriteState>(i)->HostObject);
    passRunning_ = false;
    if (released_) delete this;
}

void CollisionSet::pairwise(void* handler, int32_t fromRow, int32_t fromColumn, int32_t groupOfFromRow,
                            PairTest test) {
    // The snapshot stays as it is for the whole pass (a nested pass returns at once).
    void* const* members = snapshot.Items;
    lastPass_.way = lastPass_.way == PassWay::Pruned ? PassWay::PrunedThenAllPairs : PassWay::AllPairs;
    uint64_t examined = 0;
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
            ++examined;
            // One branch for both tests, whose outcomes follow no pattern from pair to pair.
            const bool rectsMeet = meetsOrTouches(boxA, currentRect(b));
            const bool candidate = groupsMayCollide(groupA, b->Group) & rectsMeet;
            if (!candidate || !test(a, b)) continue;
            if (!raise(handler, a, b)) {
                lastPass_.pairsExamined += examined;
                return;
            }
            if (a->Bitmap == nullptr) break;
            boxA = currentRect(a);  // the handler may have moved or re-imaged it
        }
    }
    lastPass_.pairsExamined += examined;
}

void CollisionSet::pruned(void* handler, int32_t count, bool capped) {
    std::vector<Geometry> geometry;
    Candidates candidates;
    // Past an eighth of all pairs, pruning saves too little to pay for holding the
    // candidates (all of them, for a crowd that meets in one place).
    const size_t mostPairs = capped ? size_t(int64_t{count} * (count - 1) / 8) : SIZE_MAX;
    try {
        geometry.resize(static_cast<size_t>(count));
        if (!candidatePairs(snapshot, count, geometry, candidates, mostPairs)) {
            pairwise(handler, count - 1, count - 2, 0, &testPairPacked);
            return;
        }
    } catch (const std::bad_alloc&) {
        // No memory for the candidates: the pairwise order needs none.
        pairwise(handler, count - 1, count - 2, 0, &testPairPacked);
        return;
    }

    // A handler may move, regroup, close or re-image sprites. A candidate pair is tested as
    // the sprites stand, so it gets the pairwise answer whatever happened; a pair left out
    // gets it while both its sprites still stand where the candidates were chosen. So
    // between two events (the window from one event to the next, where nothing changes)
    // the sprites of the pairs the window passes are checked once: those the pairwise order
    // visits after the first event and up to the second. If one has changed, the pass goes
    // on from the first event in the pairwise order. While no bitmap has been made since
    // the candidates were chosen, an unchanged bitmap pointer is an unchanged size. The
    // checks read each sprite at most once per window, so no more than the pairwise pass
    // reads pairs.
    const uint64_t bitmapsMade = OffscreenBitmap::constructions();
    const uint64_t bitmapChanges = gSpriteBitmapChanges;
    void* const* items = snapshot.Items;
    auto unchanged = [&](int32_t lo, int32_t hi) {
        if (OffscreenBitmap::constructions() != bitmapsMade || gSpriteBitmapChanges != bitmapChanges) {
            for (int32_t k = lo; k <= hi; ++k)
                if (!(Geometry::of(static_cast<const SpriteState*>(items[k])) == geometry[k])) return false;
            return true;
        }
        // Every bitmap as it was: only X and Y, 8 bytes of each sprite, without branches
        // (sprites rarely move here, and a move is found a block late).
        constexpr int32_t kBlock = 16;
        for (int32_t k = lo; k <= hi;) {
            const int32_t end = std::min(hi + 1, k + kBlock);
            uint64_t moved = 0;
            for (; k < end; ++k) moved |= positionOf(static_cast<const SpriteState*>(items[k])) ^ geometry[k].position();
            if (moved != 0) return false;
        }
        return true;
    };
    // The window after the event at (ei, ej) up to the pair (qi, qj), which the pass is
    // about to raise; qi < 0: up to the end of the pass.
    auto windowUnchanged = [&](int32_t ei, int32_t ej, int32_t qi, int32_t qj) {
        if (qi == ei) return unchanged(ei, ei) && unchanged(qj, ej - 1);
        if (qi == ei - 1) return unchanged(qi, ei) && unchanged(0, ej - 1) && unchanged(qj, qi - 1);
        return unchanged(0, ei);
    };

    lastPass_.way = PassWay::Pruned;
    uint64_t examined = 0;
    // Counted so far, before the pass ends or goes on pairwise.
    auto record = [&] { lastPass_.pairsExamined += examined; };
    bool eventRaised = false;
    int32_t ei = 0, ej = 0, groupOfEventRow = 0;
    auto resumePairwise = [&] {
        if (static_cast<const SpriteState*>(items[ei])->Bitmap == nullptr) {
            pairwise(handler, ei - 1, ei - 2, 0, &testPairPacked);
        } else {
            pairwise(handler, ei, ej - 1, groupOfEventRow, &testPairPacked);
        }
    };
    for (int32_t i = count - 1; i >= 0; --i) {
        auto* a = static_cast<SpriteState*>(items[i]);
        const int32_t groupA = a->Group;
        if (groupA == 0 || a->Bitmap == nullptr) continue;
        for (int32_t p = candidates.first[i]; p < candidates.first[i + 1]; ++p) {
            const int32_t j = candidates.partners[p];
            auto* b = static_cast<SpriteState*>(items[j]);
            if (b->Bitmap == nullptr) continue;
            ++examined;
            if (!groupsMayCollide(groupA, b->Group) || !testPairPacked(a, b)) continue;
            if (eventRaised && !windowUnchanged(ei, ej, i, j)) {
                record();
                resumePairwise();
                return;
            }
            if (!raise(handler, a, b)) {
                record();
                return;
            }
            eventRaised = true, ei = i, ej = j, groupOfEventRow = groupA;
        }
    }
    record();
    if (eventRaised && !windowUnchanged(ei, ej, -1, 0)) resumePairwise();
}
