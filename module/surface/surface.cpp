// The SpriteSurface control: construct, open, paint, close, its properties, NewSprite, Attach.
#include "module/surface/surface.h"

#include <algorithm>
#include <new>

#include "module/bitmap/control_view.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "module/collision/collision_set.h"
#include "module/geometry.h"
#include "module/plugin/lookups.h"
#include "module/plugin/services.h"
#include "module/sprite/sprite.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/buffers.h"
#include "module/surface/registry.h"
#include "module/surface/surface_engine.h"
#include "module/surface/surface_state.h"
#include "module/wrap.h"

namespace {

// Rounds a requested depth up to 8, 16 or 32, so 12 gives 16 and 24 gives 32. Larger values are
// capped at 32, and zero or less gives 0.
int32_t mapDepth(int32_t value) {
    if (value <= 0) return 0;
    if (value <= 8) return 8;
    if (value <= 16) return 16;
    return 32;
}

}  // namespace

void MIRQ_CDECL SurfaceConstruct(HostRef control) {
    SurfaceState* s = surfaceStateOf(control);
    s->Sprites.GrowthStep = 64;
    s->ImageCache.GrowthStep = 16;
    s->Depth = 8;
    s->HostObject = control;
    s->Running = 0;
    s->Factory = nullptr;
    s->FrameBuffer = nullptr;
    s->GridCells = nullptr;
    s->Collisions = nullptr;
    s->BackdropBitmap = nullptr;
    s->TileBuffer = nullptr;
    s->Backdrop = nullptr;
    s->TileOriginX = kFirstTileOrigin;
    s->TileOriginY = kFirstTileOrigin;
    s->ClickToStop = 1;
}

// Runs once per surface: a Factory already made, or a Closed flag, ends it early. A failed engine
// allocation is tolerated here, because SurfacePaint and AcquireImage both call MakeMissingEngine
// before they need it.
void MIRQ_CDECL SurfaceOpen(HostRef control) {
    SurfaceState* s = surfaceStateOf(control);
    if (!svc::inRuntime() || s->Closed || s->Factory != nullptr) return;
    s->Factory = new (std::nothrow) SurfaceEngine;
    // Without a collision handler Collisions stays null, which AttachSprite and DetachSprite test
    // before using it.
    if (surfaceEventHandler(control, kEventCollision) == nullptr) return;
    s->Collisions = new (std::nothrow) CollisionSet(s);
    // Records that a handler is there but its set could not be allocated.
    s->CollisionsPending = s->Collisions == nullptr;
}

// The order matters: DetachSprite reaches through Factory, Collisions and the image cache, so the
// sprites leave before any of these are destroyed. ReleaseImageCache comes last because it also
// frees the storage of the sprite list.
void MIRQ_CDECL SurfaceClose(HostRef control) {
    SurfaceState* s = surfaceStateOf(control);
    // A Run loop, a collision pass or a tile painting of this surface may be on the stack
    // (the close came from script code inside it): they see Closed and stop.
    s->Running = 0;
    s->Closed = 1;
    for (uint32_t i = s->Sprites.Count; i > 0;) {
        // Closing one sprite may shorten the list by more than one, so the index is clamped to the
        // present Count. If closing slot 4 leaves two sprites, i drops from 4 to 2 and slot 1 is
        // next. The zero test keeps the unsigned index from wrapping.
        if (i > s->Sprites.Count) i = s->Sprites.Count;
        if (i == 0) break;
        --i;
        SpriteClose(s->Sprites.Item<SpriteState>(i)->HostObject);
    }
    destroyOwned(s->Factory);
    ReleaseBuffers(s);
    CollisionSet::release(s->Collisions);
    s->Collisions = nullptr;
    svc::unlockObject(s->Backdrop);
    s->Backdrop = nullptr;
    ReleaseImageCache(s);
}

void MIRQ_CDECL SurfacePaint(HostRef control) {
    SurfaceState* s = surfaceStateOf(control);
    const ControlSize size = ControlSize::of(svc::controlBounds(control));
    const int16_t width = size.width16(), height = size.height16();
    if (!svc::inRuntime() || s->Closed) return;
    MakeMissingEngine(s);
    if (s->Factory == nullptr) return;
    svc::lockObject(control);  // PaintTile handlers may run in a rebuild
    CheckSize(s);
    // Closed is tested again after each step that may run script, since a handler can close the
    // surface and release its buffers.
    if (!s->Closed && s->FrameBuffer == nullptr) RebuildBuffers(s);
    if (!s->Closed && s->FrameBuffer != nullptr) {
        if (ControlView* view = s->Factory->newControlView(control)) {
            // The control and the frame buffer can differ in size, so only their common part is
            // copied: a control 300 wide over a buffer 256 wide presents 256 columns.
            const int32_t w = std::min<int32_t>(width, s->FrameBuffer->width);
            const int32_t h = std::min<int32_t>(height, s->FrameBuffer->height);
            if (w > 0 && h > 0) s->Factory->presentToView(s->FrameBuffer, 0, 0, w, h, view, 0, 0);
            delete view;
        }
    }
    svc::unlockObject(control);
}

void MIRQ_CDECL SurfaceSetDepth(HostRef control, int32_t, int32_t value) {
    SurfaceState* s = surfaceStateOf(control);
    const int32_t depth = mapDepth(value);
    // The mapped values are compared, so going from 10 to 16 rebuilds nothing.
    if (depth == s->Depth) return;
    s->Depth = depth;
    // With no tile buffer yet the new depth is only stored, and the buffers are made at a later
    // paint. The lock keeps the control alive while handlers run in the rebuild.
    if (svc::inRuntime() && s->TileBuffer != nullptr && !s->Closed) {
        svc::lockObject(control);
        RebuildBuffers(s);
        svc::unlockObject(control);
    }
}

void MIRQ_CDECL SurfaceSetBackdrop(HostRef control, int32_t, HostRef picture) {
    SurfaceState* s = surfaceStateOf(control);
    // The new picture is locked before the old one is let go, so setting the picture the
    // surface already holds never frees it in between.
    svc::lockObject(picture);
    svc::unlockObject(s->Backdrop);
    // This bitmap was made for the old picture, so it must go before the rebuild.
    destroyOwned(s->BackdropBitmap);
    s->Backdrop = picture;
    if (svc::inRuntime() && s->TileBuffer != nullptr && !s->Closed) {
        svc::lockObject(control);
        RebuildBuffers(s);
        svc::unlockObject(control);
    }
}

int32_t MIRQ_CDECL SurfaceGetBounds(HostRef control, int32_t code) {
    const HostRect r = svc::controlBounds(control);
    switch (code) {
        case 0: return r.left;
        case 1: return r.top;
        case 2: return ControlSize::of(r).width;
        case 3: return ControlSize::of(r).height;
        default: return 0;
    }
}

void MIRQ_CDECL SurfaceSetBounds(HostRef control, int32_t code, int32_t value) {
    // A width or height below 1 is ignored, while left and top may be zero or negative.
    if ((code == 2 || code == 3) && value < 1) return;
    svc::setControlPos(control, code, value);
}

void MIRQ_CDECL SurfaceAttach(HostRef control, HostRef sprite) {
    SurfaceState* s = surfaceStateOf(control);
    // A closed surface takes no sprites, as the loop in SurfaceClose that would let them go has
    // already run.
    if (sprite == nullptr || s->Closed) return;
    AttachSprite(s, spriteStateOf(sprite));
}

HostRef MIRQ_CDECL SurfaceNewSprite(HostRef control, HostRef picture, int32_t x, int32_t y) {
    SurfaceState* s = surfaceStateOf(control);
    if (s->Closed) return nullptr;
    HostRef object = svc::newInstance("Sprite");
    if (object == nullptr) return nullptr;
    SpriteState* sprite = spriteStateOf(object);
    sprite->X = x;
    sprite->Y = y;
    if (s->Sprites.Count > 0) {
        // The list ascends by Priority, so one more than the last entry puts the new sprite on
        // top: after 1, 4, 4 it gets 5. In an empty list it keeps the priority it was created
        // with.
        sprite->Priority = wrap::add32(s->Sprites.Item<SpriteState>(s->Sprites.Count - 1)->Priority, 1);
    }
    // Priority must be set by now, because AttachSprite sorts by it. If the list cannot grow, the
    // sprite is still returned, but detached.
    AttachSprite(s, sprite);
    ChangeImage(sprite, picture);
    return object;
}
