// SurfaceState: the instance data of a SpriteSurface control (136 bytes in the 32-bit
// build). The host reads Backdrop, ClickToStop, FrameSpeed, Depth, ScrollX and ScrollY
// directly at these offsets and writes ClickToStop, FrameSpeed, ScrollX and ScrollY.
//
// Coordinate spaces (x right, y down):
//
//   surface   sprite X/Y, ScrollX/ScrollY            surface = view + (ScrollX, ScrollY)
//   view      frame-buffer and control pixels        view = surface - (ScrollX, ScrollY)
//   tile buf  pixels of the tile buffer              tile = view + (TileOriginX, TileOriginY)
//
//   tile buffer (TW x TH, whole 64-pixel tiles)
//   +--------------------------------------+
//   |        TileOriginY                   |
//   |  TileOriginX +--------------+        |   the view (frame buffer, W x H) lies
//   |              |     view     |        |   inside for origins 0..128, since
//   |              |   (W x H)    |        |   TW >= W + 128 and TH >= H + 128
//   |              +--------------+        |
//   +--------------------------------------+
//
//   DirtyGrid: one byte per 128 x 128 cell of the view, row-major, stride GridColumns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/plugin/host_interface.h"
#include "module/surface/pointer_array.h"

class OffscreenBitmap;
class CollisionSet;
class SurfaceEngine;

// Bits of SurfaceState::RebuildState.
enum : uint8_t {
    kRebuildActive = 1,    // RebuildBuffers is running (script code may run inside it)
    kRebuildDeferred = 2,  // a rebuild was asked for meanwhile; run it when the outer one ends
};

struct SurfaceState {
    HostRef Backdrop;       // the Backdrop picture, locked while set
    uint8_t ClickToStop;    // also ClickToClose: a left click ends Run
    uint8_t TilePainting;   // tile paintings in progress (script code runs inside them)
    uint8_t CollisionsPending;  // the Collision event was handled at open, but no memory for the set
    uint8_t reserved7;
    int32_t FrameSpeed;     // frame period in sixtieths of a second
    int32_t Depth;          // 0, 8, 16 or 32
    int32_t ScrollX;        // surface coordinate of the view's left edge
    int32_t ScrollY;
    HostRef HostObject;     // the control instance (not locked)
    OffscreenBitmap* BackdropBitmap;
    SurfaceEngine* Factory;  // the BitmapFactory, with the redraw passes' storage (surface_engine.h)
    OffscreenBitmap* FrameBuffer;  // exactly the control's size
    OffscreenBitmap* TileBuffer;
    int32_t TileOriginX;    // tile-buffer position of the view's top-left pixel
    int32_t TileOriginY;
    uint8_t Running;        // Run's loop is active
    // Bytes the host never reads; the surface keeps its own guards here.
    uint8_t Closed;           // the close routine has run: nothing of the record is used
    uint8_t NextFrameActive;  // the NextFrame handler is running
    uint8_t RebuildState;     // kRebuildActive | kRebuildDeferred
    int32_t GridRows;
    int32_t GridColumns;
    uint8_t* GridCells;     // GridColumns x GridRows bytes, 1 = dirty, or none
    PointerArray Sprites;   // SpriteState*, ascending Priority
    uint8_t Keys[32];       // key code k = bit k % 8 of byte k / 8
    CollisionSet* Collisions;
    PointerArray ImageCache;  // ImageCacheEntry*
};

// Releases what an owning field holds (FrameBuffer, TileBuffer, BackdropBitmap, Factory)
// and sets the field to none.
template <class T>
void destroyOwned(T*& owned) {
    delete owned;
    owned = nullptr;
}

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SurfaceState) == 136);
static_assert(offsetof(SurfaceState, Backdrop) == 0 && offsetof(SurfaceState, ClickToStop) == 4 &&
              offsetof(SurfaceState, FrameSpeed) == 8 && offsetof(SurfaceState, Depth) == 12 &&
              offsetof(SurfaceState, ScrollX) == 16 && offsetof(SurfaceState, ScrollY) == 20 &&
              offsetof(SurfaceState, HostObject) == 24 && offsetof(SurfaceState, BackdropBitmap) == 28 &&
              offsetof(SurfaceState, Factory) == 32 && offsetof(SurfaceState, FrameBuffer) == 36 &&
              offsetof(SurfaceState, TileBuffer) == 40 && offsetof(SurfaceState, TileOriginX) == 44 &&
              offsetof(SurfaceState, TileOriginY) == 48 && offsetof(SurfaceState, Running) == 52 &&
              offsetof(SurfaceState, GridRows) == 56 && offsetof(SurfaceState, GridColumns) == 60 &&
              offsetof(SurfaceState, GridCells) == 64 && offsetof(SurfaceState, Sprites) == 68 &&
              offsetof(SurfaceState, Sprites) + offsetof(PointerArray, Items) == 72 &&
              offsetof(SurfaceState, Sprites) + offsetof(PointerArray, Count) == 76 &&
              offsetof(SurfaceState, Sprites) + offsetof(PointerArray, Capacity) == 80 &&
              offsetof(SurfaceState, Keys) == 84 && offsetof(SurfaceState, Collisions) == 116 &&
              offsetof(SurfaceState, ImageCache) == 120 &&
              offsetof(SurfaceState, ImageCache) + offsetof(PointerArray, Items) == 124 &&
              offsetof(SurfaceState, ImageCache) + offsetof(PointerArray, Count) == 128 &&
              offsetof(SurfaceState, ImageCache) + offsetof(PointerArray, Capacity) == 132);
#endif
