// SurfaceEngine: the object in a surface's Factory field. It is the surface's BitmapFactory,
// whose operations use nothing of it, made together with the storage that the surface's
// redraw passes reuse from one update to the next (it holds nothing between updates, and
// is kept only so that a frame allocates nothing), and the grid of drawn rectangles that a
// run of detaches between two updates asks.
//
// Why here: the 32-bit SurfaceState is the host's fixed 136-byte layout and has no room for
// another pointer, and the factory is the one object every run-mode surface owns from its
// opening to its closing, exactly the span in which frames are composed. Each surface thus
// has storage of its own: an update of one surface from a handler of another (the passes
// run no script code, but a surface's frame may well be composed inside another's) never
// shares it.
#pragma once

#include <cstdint>
#include <vector>

#include "module/bitmap/bitmap_factory.h"
#include "module/surface/detach_damage.h"
#include "module/surface/rect_grid.h"
#include "module/surface/surface_state.h"

class SurfaceEngine final : public BitmapFactory {
public:
    RectGrid overlaps;              // the damage and marking passes' candidates
    std::vector<uint8_t> open;      // by list slot: visible, with a bitmap, not yet marked
    std::vector<uint32_t> pending;  // list slots marked, whose sprites above are still to be seen
    DetachDamage detachDamage;      // what detaches between two updates mark
    // Rebuilds so far: a tile buffer made at the address of the one before is another all
    // the same (TileBufferWatch).
    uint32_t rebuilds = 0;
};

// Marks what a sprite leaving the surface damages (DetachSprite, while the buffers exist,
// before the sprite leaves the list; detach_damage.h).
inline void MarkDamageOfLeaving(SurfaceState* surface, SpriteState* leaving) {
    surface->Factory->detachDamage.markFor(surface, leaving);
}

// An update is changing drawn rectangles and flags, a sprite joined the list, or the
// buffers are made anew (while there are none, sprites leave without a word).
inline void ForgetDetachDamage(SurfaceState* surface) {
    if (surface->Factory != nullptr) surface->Factory->detachDamage.forget();
}
