// The tile plane: 64 x 64 tiles in surface coordinates, tile (i, j) covering x 64i..64i+63
// and y 64j..64j+63 (floor division, so x = -1 is column -1). The tile buffer holds the
// tiles around the view; Scroll moves the view and wraps the buffer by whole tiles.
#pragma once

#include <cstdint>

struct SurfaceState;

// Repaints one tile, copies it into the frame and marks what must be shown again.
void RepaintTile(SurfaceState* surface, int32_t column, int32_t row);
// Moves the view by (dx, dy) pixels over the plane, with the composed frame.
void ScrollSurface(SurfaceState* surface, int32_t dx, int32_t dy);
