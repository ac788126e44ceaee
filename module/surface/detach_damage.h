// The damage a sprite leaving a surface does to the sprites that stay: while the surface
// has its buffers, every sprite of the list that was visible, is not being erased, and
// whose drawn rectangle overlaps the leaving one's (strictly, in 16-bit arithmetic; the
// leaving one itself included) must be drawn again: its NeedsRedraw is set.
//
// A scan of the list finds them at one look per sprite and detach. When detaches come in
// numbers between two updates (a script closing many sprites, a surface closing with all
// of its own), they ask a RectGrid of the drawn rectangles instead, made at the first of
// them past a few: the sprites it holds are those that could still be marked, and each is
// marked, or leaves, once. What the grid holds stays true until an update changes drawn
// rectangles and flags, a sprite joins the list or the buffers are made anew; each of
// them forgets it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "module/surface/rect_grid.h"

struct SpriteState;
struct SurfaceState;

// The per-surface storage of those marks, kept in the surface's engine (MarkDamageOfLeaving
// and ForgetDetachDamage, surface_engine.h).
class DetachDamage {
public:
    // Whatever the grid holds is no longer to be trusted.
    void forget();
    // Marks what the leaving sprite damages, which must still be in the list.
    void markFor(SurfaceState* surface, SpriteState* leaving);

private:
    static constexpr int kScannedDetaches = 8;  // scanned after each forget, before the grid is made

    bool build(const SurfaceState* surface);
    void scan(SurfaceState* surface, const SpriteState* leaving);

    bool built_ = false;
    int detaches_ = 0;
    RectGrid grid_;
    std::vector<SpriteState*> sprites_;  // by entry slot: the sprites the grid holds
    std::vector<uint8_t> open_;          // by entry slot: not yet marked, not left
    std::vector<std::pair<const SpriteState*, uint32_t>> slots_;  // sorted by sprite: its entry slot
};
