// CollisionSet: the sprites of one surface that take part in collision tests, and the pass
// that raises the control's Collision event for every pair of different groups (or of one
// negative group) whose opaque pixels meet.
//
// Group rule: 0 never takes part; a positive group collides with every other group; a
// negative group collides with every other member, its own group included.
//
// A pass finds its pairs the way pathModes().collision says (fast_paths.h).
#pragma once

#include <cstdint>

#include "module/collision/pruned_pass.h"
#include "module/surface/pointer_array.h"

struct SpriteState;
struct SurfaceState;

class CollisionSet {
public:
    explicit CollisionSet(SurfaceState* owner);
    virtual ~CollisionSet();

    // Enters a sprite of non-zero Group once, locking it. A member's InCollisionSet byte is
    // set, so neither add nor remove searches for a sprite that is not one.
    virtual void add(SpriteState* sprite);
    // Takes a member out (the others keep their order), unlocking it.
    virtual void remove(SpriteState* sprite);
    // add when Group is not 0, else remove.
    virtual void refile(SpriteState* sprite);
    // Tests every pair of a locked snapshot of the members, calling handler(control, s1, s2)
    // for each pair that collides; s1 is the later member. Null handler: nothing. A pass
    // entered while one of this set runs returns at once.
    virtual void checkAll(void* handler);

    // The owner closes: the set is freed now, or by its running pass when that ends.
    static void release(CollisionSet* set);
    // Sets made in this process and not yet freed.
    static int64_t live() { return gLive; }

    // What the last pass of this set did: which way found its pairs, and how many pairs it
    // looked at (an all-pairs scan looks at every pair of members that have bitmaps, a
    // pruned pass at its candidates only). Counted in registers and stored as the pass
    // ends, for tests and benchmarks to see which way ran.
    enum class PassWay : uint8_t { None, AllPairs, Pruned, PrunedThenAllPairs };
    struct PassRecord {
        PassWay way = PassWay::None;
        uint64_t pairsExamined = 0;
    };
    const PassRecord& lastPass() const { return lastPass_; }

    SurfaceState* owner;
    PointerArray members;   // SpriteState*, in order of entry
    PointerArray snapshot;  // copy of the members for the running pass; empty between passes

private:
    using PairTest = bool (*)(SpriteState*, SpriteState*);
    // Rows i = fromRow down to 0 of the pairwise order; row fromRow starts at j = fromColumn.
    void pairwise(void* handler, int32_t fromRow, int32_t fromColumn, int32_t groupOfFromRow, PairTest test);
    // capped: pairwise instead when the candidates exceed an eighth of all pairs.
    void pruned(void* handler, int32_t count, bool capped);
    // Raises the event for (a, b); false when the pass must stop (the set was released).
    bool raise(void* handler, SpriteState* a, SpriteState* b);

    static inline int64_t gLive = 0;
    PrunedPass prunedPass_;  // the pruned way's candidates, its storage kept between passes
    bool passRunning_ = false;
    bool released_ = false;
    PassRecord lastPass_;
};
