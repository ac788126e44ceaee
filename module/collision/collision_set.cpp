// CollisionSet: its members, and the collision pass in each of its ways.
#include "module/collision/collision_set.h"

#include <algorithm>

#include "module/bitmap/offscreen_bitmap.h"
#include "module/collision/pair_test.h"
#include "module/collision/pruned_pass.h"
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

bool CollisionSet::raise(void* handler, SpriteState* a, SpriteState* b) {
    reinterpret_cast<CollisionHandler>(handler)(owner->HostObject, a->HostObject, b->HostObject);
    return !released_;
}

void CollisionSet::checkAll(void* handler) {
    // A pass started from inside a handler of this set's own pass (through Update) would
    // reuse the snapshot the outer pass is reading: it returns at once.
    if (handler == nullptr || members.Count < 2 || passRunning_) return;
    const uint32_t n = members.Count;
    // The storage stays from pass to pass; its slots hold members only while a pass runs
    // (between passes a sprite may be closed and freed).
    if (snapshot.Capacity < n) {
        snapshot.Release();
        if (!snapshot.Resize(n + members.GrowthStep)) return;
    }
    snapshot.Count = n;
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
    snapshot.Count = 0;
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
    // Past an eighth of all pairs, pruning saves too little to pay for holding the
    // candidates (all of them, for a crowd that meets in one place).
    const size_t mostPairs = capped ? size_t(int64_t{count} * (count - 1) / 8) : SIZE_MAX;
    PrunedPass& pass = prunedPass_;
    if (!pass.choose(snapshot, count, mostPairs)) {
        pairwise(handler, count - 1, count - 2, 0, &testPairPacked);
        return;
    }
    // Between two events only the sprites of the pairs passed over are read again; a
    // change among them resumes the pairwise order from the last event (pruned_pass.h).
    void* const* items = snapshot.Items;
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
        for (const int32_t* p = pass.partnersBegin(i); p != pass.partnersEnd(i); ++p) {
            const int32_t j = *p;
            auto* b = static_cast<SpriteState*>(items[j]);
            if (b->Bitmap == nullptr) continue;
            ++examined;
            if (!groupsMayCollide(groupA, b->Group) || !testPairPacked(a, b)) continue;
            if (eventRaised && !pass.windowUnchanged(ei, ej, i, j)) {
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
    if (eventRaised && !pass.windowUnchanged(ei, ej, -1, 0)) resumePairwise();
}
