// DetachSprite's marks: a scan of the list, or a RectGrid of drawn rectangles for a run of detaches.
#include "module/surface/detach_damage.h"

#include <algorithm>
#include <functional>
#include <new>

#include "module/fast_paths.h"
#include "module/rect16.h"
#include "module/sprite/sprite_rects.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/surface_state.h"

namespace {

// A sprite that a leaving one's drawn rectangle may damage: it was visible at the last
// update and is not to be erased in the next.
bool mayBeDamaged(const SpriteState* t) { return t->WasVisible && !t->ErasePending; }

// The order of the sprite index: by address, of objects that need not be related.
bool bySprite(const std::pair<const SpriteState*, uint32_t>& a, const std::pair<const SpriteState*, uint32_t>& b) {
    return std::less<const SpriteState*>()(a.first, b.first);
}

}  // namespace

void DetachDamage::forget() {
    built_ = false;
    detaches_ = 0;
}

void DetachDamage::scan(SurfaceState* s, const SpriteState* leaving) {
    const Rect16 gone = drawnRect(leaving);
    for (uint32_t i = 0; i < s->Sprites.Count; ++i) {
        SpriteState* other = s->Sprites.Item<SpriteState>(i);
        if (mayBeDamaged(other) && overlapsStrictly(drawnRect(other), gone)) other->NeedsRedraw = 1;
    }
}

bool DetachDamage::build(const SurfaceState* s) {
    // Only a sprite not yet marked can change: the others keep NeedsRedraw until an update
    // draws them, and that update forgets the grid.
    try {
        grid_.clear();
        sprites_.clear();
        slots_.clear();
        for (uint32_t i = 0; i < s->Sprites.Count; ++i) {
            SpriteState* t = s->Sprites.Item<SpriteState>(i);
            if (!mayBeDamaged(t) || t->NeedsRedraw) continue;
            const auto slot = uint32_t(sprites_.size());
            grid_.add(drawnRect(t), slot);
            sprites_.push_back(t);
            slots_.push_back({t, slot});
        }
        std::sort(slots_.begin(), slots_.end(), bySprite);
        open_.assign(sprites_.size(), 1);
        grid_.build(&open_);
    } catch (const std::bad_alloc&) {
        return false;  // the scan needs nothing
    }
    built_ = true;
    return true;
}

void DetachDamage::markFor(SurfaceState* s, SpriteState* leaving) {
    if (pathModes().redraw == RedrawMode::Plain) {
        forget();
        scan(s, leaving);
        return;
    }
    if (!built_ && (++detaches_ <= kScannedDetaches || !build(s))) {
        scan(s, leaving);
        return;
    }
    auto mark = [&](const RectGrid::Entry& e) {
        sprites_[e.slot]->NeedsRedraw = 1;
        open_[e.slot] = 0;
        grid_.close(e);
        return true;
    };
    grid_.overlapping(drawnRect(leaving), -1, mark);
    // Whether marked just now or not, the leaving sprite is offered no more.
    const std::pair<const SpriteState*, uint32_t> key{leaving, 0};
    auto own = std::lower_bound(slots_.begin(), slots_.end(), key, bySprite);
    if (own != slots_.end() && own->first == leaving && open_[own->second]) {
        open_[own->second] = 0;
        grid_.close({drawnRect(leaving), own->second});
    }
}
