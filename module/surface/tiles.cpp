// The tile plane under the view: one tile repainted, and the view scrolled over the plane.
#include "module/surface/tiles.h"

#include <cstdint>

#include "module/bitmap/offscreen_bitmap.h"
#include "module/geometry.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/buffers.h"
#include "module/surface/redraw.h"
#include "module/surface/surface_engine.h"
#include "module/surface/surface_state.h"
#include "module/wrap.h"

namespace {

// The view moved by a whole number of tiles' worth of wraps: origin into
// 0..kMostTileOrigin the way repeated steps of one tile would bring it.
int32_t settleOrigin(int64_t origin) {
    if (origin < 0) origin += kTileSize * ((-origin + kTileSize - 1) / kTileSize);
    if (origin > kMostTileOrigin) origin -= kTileSize * ((origin - kMostTileOrigin + kTileSize - 1) / kTileSize);
    return static_cast<int32_t>(origin);
}

// Brings one tile origin (x when horizontal, else y) back into 0..kMostTileOrigin a tile at
// a time: the tile buffer's contents move one tile the other way and the column (or row)
// they uncover is painted. False when script code in a painting replaced or closed the
// buffers.
bool wrapOrigin(SurfaceState* s, const TileBufferWatch& watch, bool horizontal) {
    int32_t& origin = horizontal ? s->TileOriginX : s->TileOriginY;
    OffscreenBitmap* tiles = watch.tiles();
    const int32_t tw = tiles->width, th = tiles->height;
    // One step: the contents move by a tile, and the column (or row) uncovered is the first
    // after a move to the right (or down), the last one after a move to the left (or up).
    auto step = [&](int32_t by) {
        tiles->scrollContents(horizontal ? by : 0, horizontal ? 0 : by);
        origin += by;
        const int32_t last = (horizontal ? tw : th) - (kTileSize - 1);
        if (horizontal) {
            by > 0 ? PaintTiles(s, 0, 0, 1, th) : PaintTiles(s, last, 0, 0, th);
        } else {
            by > 0 ? PaintTiles(s, 0, 0, tw, 1) : PaintTiles(s, 0, last, tw, 0);
        }
        return watch.intact();
    };
    while (origin < 0) {
        if (!step(kTileSize)) return false;
    }
    while (origin > kMostTileOrigin) {
        if (!step(-kTileSize)) return false;
    }
    return true;
}

// Scrolls of more than this in one call exceed the 16-bit tile arithmetic.
constexpr int32_t kLargestStepwiseScroll = 32767;

// Runs after the scroll position has moved, so vx and vy are places in the new view. With dx = 10
// and a frame 320 wide, the new strip starts at x = 310, and a sprite whose right edge lies beyond
// 310 is marked. Only the edge facing the strip is tested, so a sprite wholly outside the frame
// can be marked too.
void markSpritesInStrips(SurfaceState* s, int32_t dx, int32_t dy) {
    const int32_t fw = s->FrameBuffer->width, fh = s->FrameBuffer->height;
    for (uint32_t i = 0; i < s->Sprites.Count; ++i) {
        SpriteState* t = s->Sprites.Item<SpriteState>(i);
        if (t->Bitmap == nullptr || !t->Visible) continue;
        const int32_t w = t->Bitmap->width, h = t->Bitmap->height;
        const int32_t vx = wrap::sub32(t->X, s->ScrollX), vy = wrap::sub32(t->Y, s->ScrollY);
        const bool inStrip = (dx > 0 && wrap::add32(vx, w) > wrap::sub32(fw, dx)) ||
                             (dx < 0 && vx < wrap::sub32(0, dx)) ||
                             (dy > 0 && wrap::add32(vy, h) > wrap::sub32(fh, dy)) ||
                             (dy < 0 && vy < wrap::sub32(0, dy));
        if (inStrip) MarkSprite(s, t);
    }
}

// A scroll too large for the stepwise wrap: the buffer is painted afresh at the new place.
void scrollFar(SurfaceState* s, int32_t dx, int32_t dy) {
    s->ScrollX = wrap::add32(s->ScrollX, dx);
    s->ScrollY = wrap::add32(s->ScrollY, dy);
    // The sum is formed in 64 bits, so a huge dx cannot overflow before settleOrigin brings it
    // down.
    s->TileOriginX = settleOrigin(int64_t{s->TileOriginX} + dx);
    s->TileOriginY = settleOrigin(int64_t{s->TileOriginY} + dy);
    // Taken before painting and asked after it: if the buffer did not stay intact, nothing below
    // may use it.
    const TileBufferWatch watch(s);
    PaintAllTiles(s);
    if (!watch.intact() || s->FrameBuffer == nullptr) return;
    const int32_t fw = s->FrameBuffer->width, fh = s->FrameBuffer->height;
    s->Factory->maskedBlit(s->TileBuffer, s->TileOriginX, s->TileOriginY, fw, fh, s->FrameBuffer, 0, 0);
    MarkDirtyCells(s, 0, 0, wrap::low16(fw), wrap::low16(fh));
    // The copy covered the whole frame with tiles, so every visible sprite has to be drawn again,
    // not just those near an edge.
    for (uint32_t i = 0; i < s->Sprites.Count; ++i) {
        SpriteState* t = s->Sprites.Item<SpriteState>(i);
        if (t->Bitmap != nullptr && t->Visible) MarkSprite(s, t);
    }
}

}  // namespace

void RepaintTile(SurfaceState* s, int32_t column, int32_t row) {
    // Before the first rebuild there is no tile to repaint; that rebuild paints them all.
    if (!HasBuffers(s)) return;
    const int32_t sx = wrap::mul32(column, kTileSize), sy = wrap::mul32(row, kTileSize);
    const int32_t vx = wrap::sub32(sx, s->ScrollX), vy = wrap::sub32(sy, s->ScrollY);
    const int32_t tx = wrap::add32(vx, s->TileOriginX), ty = wrap::add32(vy, s->TileOriginY);
    const TileBufferWatch watch(s);
    PaintTiles(s, wrap::add32(tx, 1), wrap::add32(ty, 1), 0, 0);
    if (!watch.intact() || !HasBuffers(s)) return;
    s->Factory->maskedBlit(s->TileBuffer, tx, ty, kTileSize, kTileSize, s->FrameBuffer, vx, vy);
    for (uint32_t i = 0; i < s->Sprites.Count; ++i) {
        SpriteState* t = s->Sprites.Item<SpriteState>(i);
        if (t->Bitmap == nullptr || !t->Visible || t->Marked) continue;
        if (t->X < wrap::add32(sx, kTileSize) && sx < wrap::add32(t->X, t->Bitmap->width) &&
            t->Y < wrap::add32(sy, kTileSize) &&
            sy < wrap::add32(t->Y, t->Bitmap->height)) {
            MarkSprite(s, t);
        }
    }
    MarkDirtyCells(s, wrap::low16(vx), wrap::low16(vy), kTileSize, kTileSize);
}

void ScrollSurface(SurfaceState* s, int32_t dx, int32_t dy) {
    if (s->TileBuffer == nullptr) RebuildBuffers(s);
    if (s->TileBuffer == nullptr || s->Closed) return;
    if (dx > kLargestStepwiseScroll || dx < -kLargestStepwiseScroll || dy > kLargestStepwiseScroll ||
        dy < -kLargestStepwiseScroll) {
        scrollFar(s, dx, dy);
        return;
    }
    const TileBufferWatch watch(s);
    OffscreenBitmap* tiles = watch.tiles();

    s->ScrollX = wrap::add32(s->ScrollX, dx);
    s->TileOriginX = wrap::add32(s->TileOriginX, dx);
    if (!wrapOrigin(s, watch, true)) return;
    s->ScrollY = wrap::add32(s->ScrollY, dy);
    s->TileOriginY = wrap::add32(s->TileOriginY, dy);
    if (!wrapOrigin(s, watch, false)) return;
    if (s->FrameBuffer == nullptr) return;
    OffscreenBitmap* frame = s->FrameBuffer;
    const int32_t fw = frame->width, fh = frame->height;
    frame->scrollContents(wrap::low16(wrap::sub32(0, dx)), wrap::low16(wrap::sub32(0, dy)));
    if (dx < 0) {
        s->Factory->maskedBlit(tiles, s->TileOriginX, s->TileOriginY, -dx, fh, frame, 0, 0);
    } else if (dx > 0) {
        const int16_t d = wrap::sub16(fw, dx);
        s->Factory->maskedBlit(tiles, wrap::add32(d, s->TileOriginX), s->TileOriginY, dx, fh, frame, d, 0);
    }
    if (dy < 0) {
        s->Factory->maskedBlit(tiles, s->TileOriginX, s->TileOriginY, fw, -dy, frame, 0, 0);
    } else if (dy > 0) {
        const int16_t e = wrap::sub16(fh, dy);
        s->Factory->maskedBlit(tiles, s->TileOriginX, wrap::add32(e, s->TileOriginY), fw, dy, frame, 0, e);
    }
    MarkDirtyCells(s, 0, 0, wrap::low16(fw), wrap::low16(fh));
    markSpritesInStrips(s, dx, dy);
}
