// The surface's buffers for their whole life: made, rebuilt, painted and released.
#include "module/surface/buffers.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "module/bitmap/offscreen_bitmap.h"
#include "module/collision/collision_set.h"
#include "module/fast_paths.h"
#include "module/geometry.h"
#include "module/plugin/lookups.h"
#include "module/plugin/services.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/surface_engine.h"
#include "module/surface/surface_state.h"
#include "module/wrap.h"

namespace {

// The rectangle [x, x + width) x [y, y + height) meets the bitmap (64-bit, no wrap).
bool meets(const OffscreenBitmap* bitmap, int64_t x, int64_t y, int64_t width, int64_t height) {
    return x < bitmap->width && x + width > 0 && y < bitmap->height && y + height > 0;
}

int32_t clamp32(int64_t v) { return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

void paintTilesOf(SurfaceState* s, const TileBufferWatch& watch, int32_t x, int32_t y, int32_t width,
                  int32_t height) {
    OffscreenBitmap* tiles = watch.tiles();
    const int32_t sx = wrap::sub32(wrap::add32(x, s->ScrollX), s->TileOriginX);
    const int32_t sy = wrap::sub32(wrap::add32(y, s->ScrollY), s->TileOriginY);
    // Tile indices are 16-bit and wrap, so a range may run across 32,767 to -32,768; the
    // counts come from the wrapped differences, which are exact for ranges of any width
    // the buffer can hold.
    const int16_t c0 = wrap::low16(tileOf(sx));
    const int16_t r0 = wrap::low16(tileOf(sy));
    const int32_t columns = wrap::sub16(tileOf(wrap::add32(sx, width)), c0) + 1;
    const int32_t rows = wrap::sub16(tileOf(wrap::add32(sy, height)), r0) + 1;
    if (columns <= 0 || rows <= 0) return;
    // The first tile's tile-buffer place, from the rectangle's own corner less its offset
    // into that tile: the true place at any scroll position, with no index or position cut
    // to 16 bits, so a tile outside the buffer stays outside.
    const int64_t px0 = int64_t{x} - offsetInTile(sx), py0 = int64_t{y} - offsetInTile(sy);
    const int64_t spanX = int64_t{columns} * kTileSize, spanY = int64_t{rows} * kTileSize;

    if (s->BackdropBitmap != nullptr && meets(tiles, px0, py0, spanX, spanY)) {
        s->Factory->tiledBlit(s->BackdropBitmap, wrap::mul16(c0, kTileSize), wrap::mul16(r0, kTileSize), wrap::low16(int32_t(spanX)),
                              wrap::low16(int32_t(spanY)), tiles, wrap::low16(int32_t(px0)),
                              wrap::low16(int32_t(py0)));
    }
    void* handler = surfaceEventHandler(s->HostObject, kEventPaintTile);
    if (handler == nullptr) return;
    for (int32_t row = 0; row < rows; ++row) {
        const int64_t py = py0 + int64_t{row} * kTileSize;
        for (int32_t column = 0; column < columns; ++column) {
            const int64_t px = px0 + int64_t{column} * kTileSize;
            // A tile outside the buffer gets its event and changes no pixel.
            tiles->paintTileThroughEvent(handler, s->HostObject, wrap::add16(c0, column), wrap::add16(r0, row),
                                         clamp32(px), clamp32(py));
            // The handler may have rebuilt, scrolled away or closed the surface.
            if (!watch.intact()) return;
        }
    }
}

// One rebuild: every buffer made anew, the tile buffer painted, the frame showing it.
void rebuildOnce(SurfaceState* s) {
    const ControlSize size = ControlSize::of(svc::controlBounds(s->HostObject));
    const int16_t width = size.width16(), height = size.height16();
    const auto depth = static_cast<int16_t>(s->Depth);

    ForgetDetachDamage(s);  // sprites that leave while there are no buffers tell it nothing
    s->Factory->rebuilds += 1;
    destroyOwned(s->FrameBuffer);
    s->FrameBuffer = s->Factory->newBlankBitmap(width, height, depth);
    const int16_t tileWidth = wrap::low16(tileBufferSpan(width));
    const int16_t tileHeight = wrap::low16(tileBufferSpan(height));
    destroyOwned(s->TileBuffer);
    s->TileBuffer = s->Factory->newBlankBitmap(tileWidth, tileHeight, depth);

    destroyOwned(s->BackdropBitmap);
    if (s->Backdrop != nullptr) s->BackdropBitmap = s->Factory->newBitmapFromPicture(s->Backdrop, depth, 0);
    // A small backdrop is tiled from a copy of it repeated to a tile's size, with the
    // same pixels: a tiled copy costs a blit per piece, and a 1 x 1 picture would cost
    // one per pixel of every painting. Without the copy the picture's own bitmap serves.
    if (pathModes().backdrop == BackdropMode::Repeated) {
        if (OffscreenBitmap* repeated = s->Factory->newRepeatedBitmap(s->BackdropBitmap, kTileSize, kTileSize)) {
            destroyOwned(s->BackdropBitmap);
            s->BackdropBitmap = repeated;
        }
    }

    s->GridColumns = cellsAcross(width);
    s->GridRows = cellsAcross(height);
    std::free(s->GridCells);
    s->GridCells = nullptr;
    // A grid of no cells (or a negative count from a truncated size) has no block.
    if (s->GridColumns > 0 && s->GridRows > 0) {
        const size_t cells = size_t(s->GridColumns) * size_t(s->GridRows);
        s->GridCells = static_cast<uint8_t*>(std::malloc(cells));
        if (s->GridCells != nullptr) std::memset(s->GridCells, 1, cells);
    }

    // A buffer that could not be made (no object, or the platform refused the pixels of a
    // size it could hold): nothing is painted, and the surface composes nothing until a
    // later rebuild succeeds. An empty size has no pixels to refuse: its buffer stands.
    auto made = [](const OffscreenBitmap* b, int16_t w, int16_t h) {
        return b != nullptr && (b->colourBitmap != nullptr || w < 1 || h < 1);
    };
    if (!made(s->FrameBuffer, width, height) || !made(s->TileBuffer, tileWidth, tileHeight)) {
        destroyOwned(s->FrameBuffer);
        destroyOwned(s->TileBuffer);
        return;
    }

    PaintAllTiles(s);  // the script's PaintTile handler runs here
    if (s->Closed || !HasBuffers(s)) return;
    s->Factory->maskedBlit(s->TileBuffer, s->TileOriginX, s->TileOriginY, s->FrameBuffer->width,
                           s->FrameBuffer->height, s->FrameBuffer, 0, 0);
    for (uint32_t i = 0; i < s->Sprites.Count; ++i) {
        SpriteState* sprite = s->Sprites.Item<SpriteState>(i);
        if (sprite->Visible) sprite->NeedsRedraw = 1;
    }
}

}  // namespace

void MakeMissingEngine(SurfaceState* s) {
    if (!svc::inRuntime() || s->Closed) return;
    if (s->Factory == nullptr) s->Factory = new (std::nothrow) SurfaceEngine;
    if (s->CollisionsPending && s->Collisions == nullptr) {
        s->Collisions = new (std::nothrow) CollisionSet(s);
        if (s->Collisions == nullptr) return;
        s->CollisionsPending = 0;
        // The sprites attached meanwhile join as they would have when attached.
        for (uint32_t i = 0; i < s->Sprites.Count; ++i) s->Collisions->add(s->Sprites.Item<SpriteState>(i));
    }
}

bool HasBuffers(const SurfaceState* s) { return s->FrameBuffer != nullptr && s->TileBuffer != nullptr; }

void CheckSize(SurfaceState* s) {
    const ControlSize size = ControlSize::of(svc::controlBounds(s->HostObject));
    if (s->FrameBuffer != nullptr && s->FrameBuffer->width == size.width && s->FrameBuffer->height == size.height) {
        return;
    }
    RebuildBuffers(s);
}

void RebuildBuffers(SurfaceState* s) {
    MakeMissingEngine(s);
    if (s->Factory == nullptr || s->Closed) return;
    // A rebuild asked for meanwhile would destroy the buffer being painted: it waits until
    // the running rebuild (or outermost painting) returns, and then runs once.
    if ((s->RebuildState & kRebuildActive) || s->TilePainting > 0) {
        s->RebuildState |= kRebuildDeferred;
        return;
    }
    s->RebuildState = kRebuildActive;
    int passes = 0;
    do {
        s->RebuildState &= ~kRebuildDeferred;
        rebuildOnce(s);
    } while ((s->RebuildState & kRebuildDeferred) && !s->Closed && ++passes < 2);
    s->RebuildState = 0;
    // A handler that set the Backdrop during the last pass left it without its bitmap.
    if (!s->Closed && s->Backdrop != nullptr && s->BackdropBitmap == nullptr && HasBuffers(s)) {
        s->BackdropBitmap = s->Factory->newBitmapFromPicture(s->Backdrop, static_cast<int16_t>(s->Depth), 0);
    }
}

void PaintTiles(SurfaceState* s, int32_t x, int32_t y, int32_t width, int32_t height) {
    assert(s->TileBuffer != nullptr && "callers paint only into a tile buffer they have");
    const TileBufferWatch watch(s);
    s->TilePainting += 1;
    paintTilesOf(s, watch, x, y, width, height);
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

void ReleaseBuffers(SurfaceState* s) {
    destroyOwned(s->FrameBuffer);
    // A tile painting under way is still drawing into the tile buffer: it frees it itself.
    if (s->TilePainting == 0) destroyOwned(s->TileBuffer);
    destroyOwned(s->BackdropBitmap);
    std::free(s->GridCells);
    s->GridCells = nullptr;
}

TileBufferWatch::TileBufferWatch(const SurfaceState* s)
    : surface_(s), tiles_(s->TileBuffer), rebuilds_(s->Factory->rebuilds) {}

// Closed first: a close frees the engine.
bool TileBufferWatch::intact() const { return !surface_->Closed && surface_->Factory->rebuilds == rebuilds_; }
