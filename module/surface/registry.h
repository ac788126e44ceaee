// The sprite list and the image cache of a surface, and every operation that changes them.
#pragma once

#include <cstdint>

#include "module/plugin/host_interface.h"

class OffscreenBitmap;
struct SpriteState;
struct SurfaceState;

// One picture in use on a surface: its bitmap (with mask) and how many sprites hold it.
struct ImageCacheEntry {
    HostRef SourcePicture;    // locked once by the entry
    OffscreenBitmap* Bitmap;  // owned; made at the surface's Depth of the moment, or null
    int32_t UseCount;         // acquisitions not yet released, at least 1
};

// Puts the sprite on the surface (moving it from another surface first); a sprite already
// here is left as it is. On allocation failure the sprite stays detached.
void AttachSprite(SurfaceState* surface, SpriteState* sprite);
// Takes the sprite off the surface: erases its drawn area, marks what it overlapped,
// gives back its cache use, leaves the collision set and the list (dropping the list's lock
// last). Callers that go on using the sprite hold a lock of their own.
void DetachSprite(SurfaceState* surface, SpriteState* sprite);
// Moves one sprite to its place in a list otherwise in ascending Priority; never past one
// of equal priority.
void ReorderSprite(SurfaceState* surface, SpriteState* sprite);
// The cached bitmap of the picture (made on first use), with one more use; null for nil.
// Sets sprite->HoldsCacheUse when a use was taken.
OffscreenBitmap* AcquireImage(SurfaceState* surface, HostRef picture, SpriteState* holder);
// Gives back one use of the picture's entry; the last use destroys the bitmap.
void ReleaseImage(SurfaceState* surface, HostRef picture);
// The sprite's own use, if it holds one: given back, Bitmap cleared.
void ReleaseSpriteImage(SurfaceState* surface, SpriteState* sprite);
// Frees every entry and the storage of both lists (close routine, after every sprite left).
void ReleaseImageCache(SurfaceState* surface);
