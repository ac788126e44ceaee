// SurfaceEngine: the object in a surface's Factory field. It is the surface's BitmapFactory,
// whose operations use nothing of it, made together with what the surface's redraw passes
// keep from one update to the next: the index of every sprite's drawn rectangle (so that an
// update with few changes asks only about those), the storage the passes reuse (so that a
// frame allocates nothing), and the grid of drawn rectangles that a run of detaches between
// two updates asks.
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
#include "module/surface/drawn_rect_index.h"
#include "module/surface/erase_union.h"
#include "module/surface/rect_grid.h"
#include "module/surface/surface_state.h"

class SurfaceEngine final : public BitmapFactory {
public:
    DrawnRectIndex drawn;            // every sprite's drawn rectangle, kept between updates
    std::vector<uint32_t> touched;   // list slots the indexed passes touched, in list order at the end
    std::vector<uint32_t> pending;   // list slots marked, whose sprites above are still to be seen
    std::vector<uint8_t> mayDamage, mayMark;  // by list slot, for the index's passes (redraw.cpp)
    // An update that changes much: grids made for it alone.
    RectGrid erased;                // the damage pass's candidates: drawn rectangles to be erased
    RectGrid visible;               // the marking pass's candidates: visible sprites where they stand
    std::vector<uint8_t> unmarked;  // by list slot: visible, with a bitmap, not yet marked
    bool changesMuch = false;       // the last update drew more than a quarter of the list
    // The list the touched slots are of (its storage and count), from the indexed passes of
    // an update to its erasing and drawing; none otherwise, and those walk the whole list.
    void* const* touchedList = nullptr;
    uint32_t touchedCount = 0;
    DetachDamage detachDamage;      // what detaches between two updates mark
    EraseUnion erasing;             // the copies of an update's erasing phase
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
