// SurfaceEngine: the object in a surface's Factory field. It is the surface's BitmapFactory,
// whose operations use nothing of it, made together with the storage that the surface's
// redraw passes reuse from one update to the next. That storage holds nothing between
// updates; it is kept only so that a frame allocates nothing.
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
#include "module/surface/rect_grid.h"

class SurfaceEngine final : public BitmapFactory {
public:
    RectGrid overlaps;              // the damage and marking passes' candidates
    std::vector<uint8_t> open;      // by list slot: visible, with a bitmap, not yet marked
    std::vector<uint32_t> pending;  // list slots marked, whose sprites above are still to be seen
};
