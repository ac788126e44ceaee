// The tile plane: painting ranges of tiles, repainting one, and scrolling the view.
#include "module/surface/tiles.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>

#include "module/bitmap/bitmap_factory.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "module/plugin/records.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/redraw.h"
#include "module/surface/surface_state.h"
#include "module/wrap.h"

namespace {

// The rectangle [x, x + width) x [y, y + height) meets the bitmap (64-bit, no wrap).
bool meets(const OffscreenBitmap* bitmap, int64_t x, int64_t y, int64_t width, int64_t height) {
    return x < bitmap->width && x + width > 0 && y < bitmap->height && y + height > 0;
}

int32_t clamp32(int64_t v) { return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

// The view moved by a whole number of tiles' worth of wraps: origin into 0..128 the way
// repeated steps of 64 would bring it.
int32_t settleOrigin(int64_t origin) {
    if (origin < 0) origin += 64 * ((-origin + 63) / 64);
    if (origin > 128) origin -= 64 * ((origin - 128 + 63) / 64);
    return static_cast<int32_t>(origin);
}

// Scrolls of more than this in one call exceed the 16-bit tile arithmetic.
constexpr int32_t kLargestStepwiseScroll = 32767;

void markSpritesInStrips(SurfaceState* s, int32_t dx, int32_t dy) {
    const int32_t fw = s->FrameBuffer->width, fh = s->FrameBuffer->height;
    for (uint32_t i = 0; i < s->Sprites.Count; ++i) {
        SpriteState* t = s->Sprites.item<SpriteState>(i);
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
    s->TileOriginX = settleOrigin(int64_t{s->TileOriginX} + dx);
    s->TileOriginY = settleOrigin(int64_t{s->TileOriginY} + dy);
    OffscreenBitmap* tiles = s->TileBuffer;
    PaintAllTiles(s);
    if (s->Closed || s->TileBuffer != tiles || s->FrameBuffer == nullptr) return;
    const int32_t fw = s->FrameBuffer->width, fh = s->FrameBuffer->height;
    s->Factory->maskedBlit(s->TileBuffer, s->TileOriginX, s->TileOriginY, fw, fh, s->FrameBuffer, 0, 0);
    MarkDirtyCells(s, 0, 0, wrap::low16(fw), wrap::low16(fh));
    for (uint32_t i = 0; i < s->Sprites.Count; ++i) {
        SpriteState* t = s->Sprites.item<SpriteState>(i);
        if (t->Bitmap != nullptr && t->Visible) MarkSprite(s, t);
    }
}

void paintTilesOf(SurfaceState* s, OffscreenBitmap* tiles, int32_t x, int32_t y, int32_t width, int32_t height) {
    const int32_t sx = wrap::sub32(wrap::add32(x, s->ScrollX), s->TileOriginX);
    const int32_t sy = wrap::sub32(wrap::add32(y, s->ScrollY), s->TileOriginY);
    // Tile indices are 16-bit and wrap, so a range may run across 32,767 to -32,768; the
    // counts come from the wrapped differences, which are exact for ranges of any width
    // the buffer can hold.
    const int16_t c0 = wrap::low16(wrap::floorDiv64(sx));
    const int16_t r0 = wrap::low16(wrap::floorDiv64(sy));
    const int32_t columns = wrap::sub16(wrap::floorDiv64(wrap::add32(sx, width)), c0) + 1;
    const int32_t rows = wrap::sub16(wrap::floorDiv64(wrap::add32(sy, height)), r0) + 1;
    if (columns <= 0 || rows <= 0) return;
    // The first tile's tile-buffer place, from the rectangle's own corner less its offset
    // into that tile: the true place at any scroll position, with no index or position cut
    // to 16 bits, so a tile outside the buffer stays outside.
    const int64_t px0 = int64_t{x} - (sx & 63), py0 = int64_t{y} - (sy & 63);
    const int64_t spanX = int64_t{columns} * 64, spanY = int64_t{rows} * 64;

    if (s->BackdropBitmap != nullptr && meets(tiles, px0, py0, spanX, spanY)) {
        s->Factory->tiledBlit(s->BackdropBitmap, wrap::mul16(c0, 64), wrap::mul16(r0, 64), wrap::low16(int32_t(spanX)),
                              wrap::low16(int32_t(spanY)), tiles, wrap::low16(int32_t(px0)),
                              wrap::low16(int32_t(py0)));
    }
    void* handler = surfaceEventHandler(s->HostObject, kEventPaintTile);
    if (handler == nullptr) return;
    for (int32_t row = 0; row < rows; ++row) {
        const int64_t py = py0 + int64_t{row} * 64;
        for (int32_t column = 0; column < columns; ++column) {
            const int64_t px = px0 + int64_t{column} * 64;
            // A tile outside the buffer gets its event and changes no pixel.
            tiles->paintTileThroughEvent(handler, s->HostObject, wrap::add16(c0, column), wrap::add16(r0, row),
                                         clamp32(px), clamp32(py));
            // The handler may have rebuilt, scrolled away or closed the surface.
            if (s->Closed || s->TileBuffer != tiles) return;
        }
    }
}

}  // namespace

void PaintTiles(SurfaceState* s, int32_t x, int32_t y, int32_t width, int32_t height) {
    OffscreenBitmap* tiles = s->TileBuffer;
    assert(tiles != nullptr && "callers paint only into a tile buffer they have");
    s->TilePainting += 1;
    paintTilesOf(s, tiles, x, y, width, height);
    s->TilePainting -= 1;
    if (s->TilePainting != 0) return;
    // The outermost painting is over: a close or rebuild that came meanwhile goes ahead.
    if (s->Closed) {
        destroyOwned(s->TileBuffer);  // its release was left to this painting by the close
    } else if ((s->RebuildState & kRebuildDeferred) && !(s->RebuildState & kRebuildActive)) {
        s->RebuildState &= ~kRebuildDeferred;
        RebuildBuffers(s);
    }
}

void PaintAllTiles(SurfaceState* s) {
    if (s->TileBuffer == nullptr) return;
    PaintTiles(s, 0, 0, s->TileBuffer->width, s->TileBuffer->height);
}

void RepaintTile(SurfaceState* s, int32_t column, int32_t row) {
    // Before the first rebuild there is no tile to repaint; that rebuild paints them all.
    if (!HasBuffers(s)) return;
    const int32_t sx = wrap::mul32(column, 64), sy = wrap::mul32(row, 64);
    const int32_t vx = wrap::sub32(sx, s->ScrollX), vy = wrap::sub32(sy, s->ScrollY);
    const int32_t tx = wrap::add32(vx, s->TileOriginX), ty = wrap::add32(vy, s->TileOriginY);
    OffscreenBitmap* tiles = s->TileBuffer;
    PaintTiles(s, wrap::add32(tx, 1), wrap::add32(ty, 1), 0, 0);
    if (s->Closed || s->TileBuffer != tiles || !HasBuffers(s)) return;
    s->Factory->maskedBlit(s->TileBuffer, tx, ty, 64, 64, s->FrameBuffer, vx, vy);
    for (uint32_t i = 0; i < s->Sprites.Count; ++i) {
        SpriteState* t = s->Sprites.item<SpriteState>(i);
        if (t->Bitmap == nullptr || !t->Visible || t->Marked) continue;
        if (t->X < wrap::add32(sx, 64) && sx < wrap::add32(t->X, t->Bitmap->width) && t->Y < wrap::add32(sy, 64) &&
            sy < wrap::add32(t->Y, t->Bitmap->height)) {
            MarkSprite(s, t);
        }
    }
    MarkDirtyCells(s, wrap::low16(vx), wrap::low16(vy), 64, 64);
}

void ScrollSurface(SurfaceState* s, int32_t dx, int32_t dy) {
    if (s->TileBuffer == nullptr) RebuildBuffers(s);
    if (s->TileBuffer == nullptr || s->Closed) return;
    if (dx > kLargestStepwiseScroll || dx < -kLargestStepwiseScroll || dy > kLargestStepwiseScroll ||
        dy < -kLargestStepwiseScroll) {
        scrollFar(s, dx, dy);
        return;
    }
    OffscreenBitmap* tiles = s->TileBuffer;
    const int32_t tw = tiles->width, th = tiles->height;
    auto unchanged = [&] { return !s->Closed && s->TileBuffer == tiles; };

    s->ScrollX = wrap::add32(s->ScrollX, dx);
    s->TileOriginX = wrap::add32(s->TileOriginX, dx);
    while (s->TileOriginX < 0) {
        tiles->scrollContents(64, 0);
        s->TileOriginX += 64;
        PaintTiles(s, 0, 0, 1, th);
        if (!unchanged()) return;
    }
    while (s->TileOriginX > 128) {
        tiles->scrollContents(-64, 0);
        s->TileOriginX -= 64;
        PaintTiles(s, tw - 63, 0, 0, th);
        if (!unchanged()) return;
    }
    s->ScrollY = wrap::add32(s->ScrollY, dy);
    s->TileOriginY = wrap::add32(s->TileOriginY, dy);
    while (s->TileOriginY < 0) {
        tiles->scrollContents(0, 64);
        s->TileOriginY += 64;
        PaintTiles(s, 0, 0, tw, 1);
        if (!unchanged()) return;
    }
    while (s->TileOriginY > 128) {
        tiles->scrollContents(0, -64);
        s->TileOriginY -= 64;
        PaintTiles(s, 0, th - 63, tw, 0);
        if (!unchanged()) return;
    }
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
