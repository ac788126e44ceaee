// Finding a sprite in a list of sprites (a PointerArray of SpriteState) at once, where the
// list lies in ascending Priority: the sprite list always (it is kept so), the members of a
// CollisionSet mostly (they lie in order of entry, and sprites are usually made, and given
// their groups, in ascending Priority).
#pragma once

#include <cstdint>

#include "module/sprite/sprite_state.h"
#include "module/surface/pointer_array.h"

// The sprite's slot, or -1. A bisection on its Priority finds the run of its equals, which
// is searched from both ends; where the order does not hold (the sprite's Priority has just
// changed, or the members entered in another order) the whole list is.
inline int64_t findSprite(const PointerArray& list, const SpriteState* sprite) {
    const int32_t p = sprite->Priority;
    auto priority = [&list](uint32_t i) { return list.Item<SpriteState>(i)->Priority; };
    uint32_t first = 0, end = list.Count;
    for (uint32_t hi = list.Count; first < hi;) {
        const uint32_t mid = first + (hi - first) / 2;
        if (priority(mid) < p) first = mid + 1; else hi = mid;
    }
    for (uint32_t lo = first; lo < end;) {
        const uint32_t mid = lo + (end - lo) / 2;
        if (priority(mid) <= p) lo = mid + 1; else end = mid;
    }
    const int64_t found = list.Find(sprite, first, end);
    return found >= 0 ? found : list.Find(sprite);
}
