// The surface's buffers for their whole life: the frame buffer, the tile buffer, the
// backdrop bitmap and the DirtyGrid cells are made and replaced together (CheckSize,
// RebuildBuffers), the tile buffer is painted (PaintTiles), and all are released when the
// surface closes (ReleaseBuffers).
//
// Script code runs inside every tile painting (the PaintTile handler), and it may ask for a
// rebuild or close the surface. Neither may destroy the tile buffer under a painting:
//   - a rebuild asked for while a rebuild or a painting runs is deferred, and runs once when
//     the outermost of them ends;
//   - a close leaves the tile buffer to the outermost painting, which releases it when it
//     ends.
// An operation that goes on after script code ran asks a TileBufferWatch whether it still
// may.
#pragma once

#include <cstdint>

class OffscreenBitmap;
struct SurfaceState;

// The bitmap factory and the collision set are made at open; where memory was short then,
// the next rebuild or paint makes them (the set only if the Collision event was handled
// at open), so the surface works once the shortage passes.
void MakeMissingEngine(SurfaceState* surface);

// Rebuilds when the frame buffer is missing or differs from the control's size.
void CheckSize(SurfaceState* surface);
// Frame buffer, tile buffer (painted whole), backdrop bitmap and DirtyGrid, made anew at the
// control's size and Depth. A buffer the platform refuses leaves the surface without
// buffers until a later rebuild succeeds.
void RebuildBuffers(SurfaceState* surface);
// Both buffers exist: the surface can compose and present.
bool HasBuffers(const SurfaceState* surface);

// Paints the tiles under a tile-buffer rectangle (ends included): backdrop, then one
// PaintTile event per tile, row by row. Requires the tile buffer.
void PaintTiles(SurfaceState* surface, int32_t x, int32_t y, int32_t width, int32_t height);
// Every tile of the tile buffer, and the column and row just past its right and bottom edges.
void PaintAllTiles(SurfaceState* surface);

// The close routine's part: every buffer and the cells released (the tile buffer by a
// painting still under way, when it ends).
void ReleaseBuffers(SurfaceState* surface);

// The tile buffer an operation began with (the surface must have one). After script code
// ran, the operation goes on only while intact(): the surface is open and no rebuild has
// replaced its buffers since, not even with ones at the same addresses.
class TileBufferWatch {
public:
    explicit TileBufferWatch(const SurfaceState* surface);
    OffscreenBitmap* tiles() const { return tiles_; }
    bool intact() const;

private:
    const SurfaceState* surface_;
    OffscreenBitmap* tiles_;
    uint32_t rebuilds_;
};
