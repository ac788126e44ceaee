// The sprite list and the image cache: attaching, detaching, reordering, images in and out.
#include "module/surface/registry.h"

#include <new>

#include "module/bitmap/offscreen_bitmap.h"
#include "module/collision/collision_set.h"
#include "module/plugin/services.h"
#include "module/sprite/sprite_lists.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/buffers.h"
#include "module/surface/redraw.h"
#include "module/surface/surface_engine.h"
#include "module/surface/surface_state.h"

namespace {

// Matches by reference, not by picture content, so two references to equal pictures get an entry
// each. A negative result means that no slot holds the picture.
int64_t findEntry(const PointerArray& cache, HostRef picture) {
    return cache.FindFromEnds(
        [picture](const void* entry) { return static_cast<const ImageCacheEntry*>(entry)->SourcePicture == picture; });
}

// Undoes what AcquireImage set up, and also takes an entry whose Bitmap is null. The slot in
// ImageCache is left dangling, so callers must remove it or release the array before the cache is
// searched again.
void destroyEntry(ImageCacheEntry* entry) {
    delete entry->Bitmap;
    entry->Bitmap = nullptr;
    svc::unlockObject(entry->SourcePicture);
    delete entry;
}

}  // namespace

void AttachSprite(SurfaceState* surface, SpriteState* sprite) {
    if (sprite->Surface == surface) return;
    HostRef object = sprite->HostObject;
    SurfaceState* previous = sprite->Surface;
    // The old surface's list lock may be the last reference: hold one across the move.
    if (previous != nullptr) {
        svc::lockObject(object);
        DetachSprite(previous, sprite);
    }
    sprite->Surface = surface;
    if (!surface->Sprites.Append(sprite)) {
        sprite->Surface = nullptr;
    } else {
        ForgetDetachDamage(surface);
        ReorderSprite(surface, sprite);
        svc::lockObject(object);
        if (sprite->Image != nullptr) setSpriteBitmap(sprite, AcquireImage(surface, sprite->Image, sprite));
        if (surface->Collisions != nullptr) surface->Collisions->add(sprite);
        // Its redraw flags describe the old surface: draw it here at the next update.
        if (previous != nullptr) sprite->NeedsRedraw = 1;
    }
    if (previous != nullptr) svc::unlockObject(object);
}

void DetachSprite(SurfaceState* surface, SpriteState* sprite) {
    // Both calls need the sprite still in the list, with its drawn rectangle intact.
    if (HasBuffers(surface)) {
        EraseSprite(surface, sprite);
        MarkDamageOfLeaving(surface, sprite);
    }
    ReleaseSpriteImage(surface, sprite);
    if (surface->Collisions != nullptr) surface->Collisions->remove(sprite);
    if (sprite->Surface != surface) return;
    sprite->Surface = nullptr;
    // The slot is looked up only now and used at once, as the calls above work on a sprite that is
    // still listed.
    int64_t slot = findSprite(surface->Sprites, sprite);
    if (slot < 0) return;
    surface->Sprites.RemoveAt(static_cast<uint32_t>(slot));
    svc::unlockObject(sprite->HostObject);
}

// Neighbour swaps carry the sprite until the order fits, and only one of the two loops moves it. A
// sprite of priority 4 appended to 1, 4, 4, 7 passes the 7 and stops above both 4s. One moving up
// stops below its equals, because both comparisons are strict.
void ReorderSprite(SurfaceState* surface, SpriteState* sprite) {
    int64_t found = findSprite(surface->Sprites, sprite);
    if (found < 0) return;
    void** items = surface->Sprites.Items;
    uint32_t i = static_cast<uint32_t>(found);
    // Cannot wrap below zero: a found sprite means Count is at least 1.
    uint32_t last = surface->Sprites.Count - 1;
    int32_t p = sprite->Priority;
    while (i > 0 && p < static_cast<SpriteState*>(items[i - 1])->Priority) {
        items[i] = items[i - 1];
        items[i - 1] = sprite;
        --i;
    }
    while (i < last && p > static_cast<SpriteState*>(items[i + 1])->Priority) {
        items[i] = items[i + 1];
        items[i + 1] = sprite;
        ++i;
    }
}

OffscreenBitmap* AcquireImage(SurfaceState* surface, HostRef picture, SpriteState* holder) {
    if (picture == nullptr) return nullptr;
    int64_t found = findEntry(surface->ImageCache, picture);
    if (found >= 0) {
        ImageCacheEntry* entry = surface->ImageCache.Item<ImageCacheEntry>(static_cast<uint32_t>(found));
        entry->UseCount += 1;
        holder->HoldsCacheUse = 1;
        return entry->Bitmap;
    }
    // An engine that could not be made at open is made here: without it the entry would
    // hold no bitmap for as long as it is cached, and its sprites would be neither drawn
    // nor tested for collisions.
    MakeMissingEngine(surface);
    auto* entry = new (std::nothrow) ImageCacheEntry{picture, nullptr, 1};
    if (entry == nullptr) return nullptr;
    svc::lockObject(picture);
    if (surface->Factory != nullptr) {
        entry->Bitmap = surface->Factory->newBitmapFromPicture(picture, static_cast<int16_t>(surface->Depth), 1);
        if (entry->Bitmap != nullptr) entry->Bitmap->opacity();  // packed once, for collision tests
    }
    if (!surface->ImageCache.Append(entry)) {
        destroyEntry(entry);
        return nullptr;
    }
    holder->HoldsCacheUse = 1;
    return entry->Bitmap;
}

void ReleaseImage(SurfaceState* surface, HostRef picture) {
    int64_t found = findEntry(surface->ImageCache, picture);
    if (found < 0) return;
    auto slot = static_cast<uint32_t>(found);
    ImageCacheEntry* entry = surface->ImageCache.Item<ImageCacheEntry>(slot);
    // With two sprites on one picture the count goes from 2 to 1 and the bitmap stays; the second
    // release brings it to 0 and destroys it.
    entry->UseCount -= 1;
    if (entry->UseCount > 0) return;
    destroyEntry(entry);
    surface->ImageCache.RemoveAt(slot);
}

void ReleaseSpriteImage(SurfaceState* surface, SpriteState* sprite) {
    // The use is given back whenever the sprite holds one, also when the entry could make
    // no bitmap, so the picture is not kept locked for ever.
    if (sprite->HoldsCacheUse) {
        sprite->HoldsCacheUse = 0;
        ReleaseImage(surface, sprite->Image);
    }
    setSpriteBitmap(sprite, nullptr);
}

void ReleaseImageCache(SurfaceState* surface) {
    // Use counts are ignored here, so no sprite may still point at one of these bitmaps.
    for (uint32_t i = surface->ImageCache.Count; i > 0; --i) {
        destroyEntry(surface->ImageCache.Item<ImageCacheEntry>(i - 1));
    }
    surface->ImageCache.Release();
    surface->Sprites.Release();
}
