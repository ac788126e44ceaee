// SpriteState: the instance data of a Sprite. The host reads and writes X and Y, and
// reads Priority, Group and Image, directly at these offsets, so the layout is fixed
// (56 bytes in the 32-bit build).
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/plugin/host_interface.h"

class OffscreenBitmap;
struct SurfaceState;

struct SpriteState {
    int32_t X;         // left edge, surface coordinates
    int32_t Y;         // top edge, surface coordinates
    int32_t Priority;  // drawing order: the list is kept in ascending Priority
    int32_t Group;     // collision group; 0 = takes no part
    HostRef Image;     // the picture, or nil; holds one lock
    HostRef HostObject;         // the object whose instance data this is
    OffscreenBitmap* Bitmap;    // Image's bitmap from the surface's image cache, or null
    SurfaceState* Surface;      // the surface it is attached to, or null (not counted)
    int32_t DrawnX;             // position and size recorded by the last draw step
    int32_t DrawnY;
    int32_t DrawnWidth;
    int32_t DrawnHeight;
    uint8_t NeedsRedraw;   // the sprite must be drawn again
    uint8_t WasVisible;    // Visible before the current update recomputed it
    uint8_t Visible;       // the current rectangle touches the frame buffer
    uint8_t ErasePending;  // the drawn area is restored in this update
    uint8_t Marked;        // drawn in this update
    // Bytes the host never reads. HoldsCacheUse: the sprite holds one use of its surface's
    // image-cache entry for Image (set by a successful acquisition, even when the entry has
    // no bitmap). InCollisionSet: the sprite is a member of a CollisionSet (of its
    // surface's), so that a set tells members from others at once.
    uint8_t HoldsCacheUse;
    uint8_t InCollisionSet;
    uint8_t reserved;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SpriteState) == 56);
static_assert(offsetof(SpriteState, X) == 0 && offsetof(SpriteState, Y) == 4 &&
              offsetof(SpriteState, Priority) == 8 && offsetof(SpriteState, Group) == 12 &&
              offsetof(SpriteState, Image) == 16 && offsetof(SpriteState, HostObject) == 20 &&
              offsetof(SpriteState, Bitmap) == 24 && offsetof(SpriteState, Surface) == 28 &&
              offsetof(SpriteState, DrawnX) == 32 && offsetof(SpriteState, DrawnY) == 36 &&
              offsetof(SpriteState, DrawnWidth) == 40 && offsetof(SpriteState, DrawnHeight) == 44 &&
              offsetof(SpriteState, NeedsRedraw) == 48 && offsetof(SpriteState, WasVisible) == 49 &&
              offsetof(SpriteState, Visible) == 50 && offsetof(SpriteState, ErasePending) == 51 &&
              offsetof(SpriteState, Marked) == 52);
#endif
