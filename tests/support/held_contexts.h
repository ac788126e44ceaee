// The memory contexts a surface's bitmaps hold between operations: each of its buffers and
// each cached sprite image keeps its colour bitmap (and mask) selected in a context of its
// own from its first use until it is destroyed.
#pragma once

#include "module/bitmap/offscreen_bitmap.h"
#include "module/surface/registry.h"
#include "module/surface/surface_state.h"

inline int contextsHeldBy(const OffscreenBitmap* bitmap) { return bitmap != nullptr ? bitmap->contextsHeld() : 0; }

// 0 for a surface that has closed (its fields are none and its cache empty).
inline int contextsHeldBy(const SurfaceState* surface) {
    if (surface == nullptr) return 0;
    int held = contextsHeldBy(surface->FrameBuffer) + contextsHeldBy(surface->TileBuffer) +
               contextsHeldBy(surface->BackdropBitmap);
    for (uint32_t i = 0; i < surface->ImageCache.Count; ++i) {
        const auto* entry = static_cast<const ImageCacheEntry*>(surface->ImageCache.Items[i]);
        if (entry != nullptr) held += contextsHeldBy(entry->Bitmap);
    }
    return held;
}
