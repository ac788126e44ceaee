// The redraw engine: an update's passes, erasing and drawing, and presenting the dirty cells.
#include "module/surface/redraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "module/bitmap/control_view.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "module/fast_paths.h"
#include "module/geometry.h"
#include "module/plugin/services.h"
#include "module/rect16.h"
#include "module/sprite/sprite_rects.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/rect_grid.h"
#include "module/surface/surface_engine.h"
#include "module/surface/surface_state.h"
#include "module/wrap.h"

namespace {

// Phases 3 and 4 through the grids, in one walk of the list after the erased rectangles
// are filed. Phase 3 files the drawn rectangles of the sprites to be erased, and every
// other sprite that was visible asks whether its drawn rectangle meets one: the answer
// changes only the asking sprite's NeedsRedraw, so the same walk files it for phase 4 at
// once. A grid that nothing will ask is not built.
//
// Phase 4: the marks a pass of MarkSprite calls leaves do not depend on the order it
// follows: every sprite reachable from a seed over "later in the list, visible, unmarked,
// overlapping" steps ends up marked, and the sprites marked before the pass (by tile
// repaints or scrolling) that are no seeds are neither entered nor passed through (what
// lies above them was marked with them, or moved and is a seed). So every seed is marked
// first, and only then are the steps from the marked ones followed.
void damageAndMarkIndexed(PointerArray& list, SurfaceEngine& engine, uint32_t askers) {
    RectGrid& erased = engine.erased;
    RectGrid& visible = engine.visible;
    std::vector<uint8_t>& open = engine.open;
    std::vector<uint32_t>& pending = engine.pending;
    const bool damage = askers > 0 && !erased.empty();
    if (damage) erased.build(nullptr, askers);
    visible.clear();
    open.assign(list.Count, 0);  // by slot: visible, with a bitmap, not marked yet
    pending.clear();
    for (uint32_t i = 0; i < list.Count; ++i) {
        SpriteState* t = list.Item<SpriteState>(i);
        if (damage && t->WasVisible && !t->ErasePending && !t->NeedsRedraw) {
            erased.overlapping(drawnRect(t), -1, [&](const RectGrid::Entry&) {
                t->NeedsRedraw = 1;
                return false;
            });
        }
        if (t->Bitmap == nullptr || !t->Visible) continue;
        if (!t->WasVisible || t->ErasePending || t->NeedsRedraw) {
            t->Marked = 1;
            pending.push_back(i);
        }
        open[i] = !t->Marked;
        // A query offers only open entries: the grid holds no other.
        if (open[i]) visible.add(currentRect(t), i);
    }
    if (pending.empty() || visible.empty()) return;
    visible.build(&open, pending.size());
    while (!pending.empty() && visible.anyOpen()) {
        const uint32_t k = pending.back();
        pending.pop_back();
        visible.overlapping(currentRect(list.Item<SpriteState>(k)), k, [&](const RectGrid::Entry& e) {
            if (open[e.slot]) {
                open[e.slot] = 0;
                visible.close(e);
                list.Item<SpriteState>(e.slot)->Marked = 1;
                pending.push_back(e.slot);
            }
            return true;
        });
    }
}

int32_t frameWidth(const SurfaceState* s) { return s->FrameBuffer->width; }
int32_t frameHeight(const SurfaceState* s) { return s->FrameBuffer->height; }

// Copies a frame-buffer rectangle to the same place on the control, clipped to both the
// frame buffer and the control's current size (they differ after a resize that no
// rebuild has seen yet); empty copies are skipped.
void presentClipped(SurfaceState* s, ControlView* view, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t controlWidth, int32_t controlHeight) {
    const int64_t right = std::min<int64_t>({int64_t{x} + width, frameWidth(s), controlWidth});
    const int64_t bottom = std::min<int64_t>({int64_t{y} + height, frameHeight(s), controlHeight});
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    if (right <= left || bottom <= top) return;
    s->Factory->presentToView(s->FrameBuffer, static_cast<int32_t>(left), static_cast<int32_t>(top),
                              static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top), view,
                              static_cast<int32_t>(left), static_cast<int32_t>(top));
}

bool allCellsDirty(const SurfaceState* s) {
    if (s->GridCells == nullptr) return true;
    const size_t cells = size_t(s->GridColumns) * size_t(s->GridRows);
    for (size_t i = cells; i > 0; --i) {
        if (s->GridCells[i - 1] == 0) return false;
    }
    return true;
}

void present(SurfaceState* s) {
    const ControlSize size = ControlSize::of(svc::controlBounds(s->HostObject));
    const int32_t width = size.width, height = size.height;
    ControlView* view = s->Factory->newControlView(s->HostObject);
    if (view == nullptr) return;
    if (allCellsDirty(s)) {
        presentClipped(s, view, 0, 0, width, height, width, height);
        if (s->GridCells != nullptr) std::memset(s->GridCells, 0, size_t(s->GridColumns) * size_t(s->GridRows));
    } else {
        for (int32_t r = 0; r < s->GridRows; ++r) {
            for (int32_t c = 0; c < s->GridColumns; ++c) {
                uint8_t& cell = s->GridCells[c + r * s->GridColumns];
                if (cell == 0) continue;
                const int32_t x = kCellSize * c, y = kCellSize * r;
                presentClipped(s, view, x, y, std::min(kCellSize, width - x), std::min(kCellSize, height - y), width,
                               height);
                cell = 0;
            }
        }
    }
    delete view;
}

}  // namespace

bool PositionsOverlap(const SpriteState* a, const SpriteState* b) {
    return overlapsStrictly(currentRect(a), currentRect(b));
}

bool DrawnRectsOverlap(const SpriteState* a, const SpriteState* b) {
    return overlapsStrictly(drawnRect(a), drawnRect(b));
}

void MarkSprite(SurfaceState* s, SpriteState* sprite) {
    // Depth-first, as a recursion would go, on an explicit stack: each frame is a marked
    // sprite and the list slot its scan has reached. Every sprite after the marked one in
    // the list is drawn above it; those that are visible and overlap it are marked too.
    struct Frame {
        SpriteState* sprite;
        uint32_t next;
    };
    auto slotAfter = [s](const SpriteState* t) -> uint32_t {
        for (uint32_t i = s->Sprites.Count; i > 0; --i) {
            if (s->Sprites.At(i - 1) == t) return i;
        }
        return s->Sprites.Count;  // not listed: nothing lies above it
    };
    sprite->Marked = 1;
    if (sprite->Bitmap == nullptr) return;
    std::vector<Frame> stack;
    stack.push_back({sprite, slotAfter(sprite)});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= s->Sprites.Count) {
            stack.pop_back();
            continue;
        }
        SpriteState* above = s->Sprites.Item<SpriteState>(frame.next++);
        if (above->Bitmap != nullptr && above->Visible && !above->Marked && PositionsOverlap(frame.sprite, above)) {
            above->Marked = 1;
            const uint32_t afterAbove = frame.next;  // `above` stands just before it
            stack.push_back({above, afterAbove});
        }
    }
}

void MarkDirtyCells(SurfaceState* s, int16_t x, int16_t y, int16_t width, int16_t height) {
    if (s->GridCells == nullptr) return;
    const int16_t right = wrap::add16(x, width);
    const int16_t bottom = wrap::add16(y, height);
    if (right <= 0 || bottom <= 0) return;
    const int32_t c0 = x > 0 ? x / kCellSize : 0;
    const int32_t c1 = std::min<int32_t>(right / kCellSize, s->GridColumns - 1);
    const int32_t r0 = y > 0 ? y / kCellSize : 0;
    const int32_t r1 = std::min<int32_t>(bottom / kCellSize, s->GridRows - 1);
    for (int32_t r = r0; r <= r1; ++r) {
        for (int32_t c = c0; c <= c1; ++c) s->GridCells[c + r * s->GridColumns] = 1;
    }
}

void EraseSprite(SurfaceState* s, SpriteState* sprite) {
    const int32_t sx = wrap::sub32(sprite->DrawnX, s->ScrollX);
    const int32_t sy = wrap::sub32(sprite->DrawnY, s->ScrollY);
    if (sx >= frameWidth(s) || wrap::add32(sx, sprite->DrawnWidth) < 0 || sy >= frameHeight(s) ||
        wrap::add32(sy, sprite->DrawnHeight) < 0) {
        return;
    }
    s->Factory->maskedBlit(s->TileBuffer, wrap::add32(sx, s->TileOriginX), wrap::add32(sy, s->TileOriginY),
                           sprite->DrawnWidth, sprite->DrawnHeight, s->FrameBuffer, sx, sy);
    MarkDirtyCells(s, wrap::low16(sx), wrap::low16(sy), wrap::low16(sprite->DrawnWidth),
                   wrap::low16(sprite->DrawnHeight));
}

void DrawSprite(SurfaceState* s, SpriteState* sprite) {
    OffscreenBitmap* bitmap = sprite->Bitmap;
    if (bitmap == nullptr) return;
    const int32_t width = bitmap->width, height = bitmap->height;
    const int32_t sx = wrap::sub32(sprite->X, s->ScrollX);
    const int32_t sy = wrap::sub32(sprite->Y, s->ScrollY);
    if (sprite->Visible) {
        s->Factory->maskedBlit(bitmap, 0, 0, width, height, s->FrameBuffer, sx, sy);
        MarkDirtyCells(s, wrap::low16(sx), wrap::low16(sy), wrap::low16(width), wrap::low16(height));
    }
    sprite->DrawnX = sprite->X;
    sprite->DrawnY = sprite->Y;
    sprite->DrawnWidth = width;
    sprite->DrawnHeight = height;
    sprite->NeedsRedraw = 0;
}

void UpdateFrame(SurfaceState* s) {
    DecideRedraw(s);
    RedrawMarked(s);
    PresentDirtyCells(s);
}

void DecideRedraw(SurfaceState* s) {
    ForgetDetachDamage(s);  // an update changes drawn rectangles and flags from here on
    PointerArray& list = s->Sprites;
    const int32_t fw = frameWidth(s), fh = frameHeight(s);
    const bool indexed = pathModes().redraw == RedrawMode::Indexed;
    RectGrid* erased = indexed ? &s->Factory->erased : nullptr;
    if (erased != nullptr) erased->clear();
    uint32_t askers = 0;  // sprites that phase 3 will ask about

    // 1 and 2 in one walk, each sprite's flags from its own; the indexed way files the
    // drawn rectangles that phase 3 asks about on the way.
    for (uint32_t i = 0; i < list.Count; ++i) {
        SpriteState* t = list.Item<SpriteState>(i);
        t->WasVisible = t->Visible;  // 1: visibility
        if (t->Bitmap == nullptr) {
            // A sprite that lost its picture is erased once where it was last drawn.
            t->Visible = 0;
        } else {
            const int32_t w = t->Bitmap->width, h = t->Bitmap->height;
            const int32_t sx = wrap::sub32(t->X, s->ScrollX), sy = wrap::sub32(t->Y, s->ScrollY);
            t->Visible = sx < fw && wrap::add32(sx, w) >= 0 && sy < fh && wrap::add32(sy, h) >= 0;
            if (!t->NeedsRedraw &&
                (t->X != t->DrawnX || t->Y != t->DrawnY || w != t->DrawnWidth || h != t->DrawnHeight)) {
                t->NeedsRedraw = 1;
            }
        }
        if (t->NeedsRedraw && t->WasVisible && !t->ErasePending) t->ErasePending = 1;  // 2: erase decision
        if (erased == nullptr) continue;
        if (t->ErasePending) {
            erased->add(drawnRect(t), i);
        } else if (t->WasVisible && !t->NeedsRedraw) {
            ++askers;
        }
    }
    if (erased != nullptr) {  // 3 and 4 through the grids
        damageAndMarkIndexed(list, *s->Factory, askers);
    } else {
        for (uint32_t i = 0; i < list.Count; ++i) {  // 3: damage by erasing
            SpriteState* a = list.Item<SpriteState>(i);
            if (!a->ErasePending) continue;
            for (uint32_t j = 0; j < list.Count; ++j) {
                SpriteState* b = list.Item<SpriteState>(j);
                if (b->WasVisible && !b->ErasePending && DrawnRectsOverlap(a, b)) b->NeedsRedraw = 1;
            }
        }
        for (uint32_t i = 0; i < list.Count; ++i) {  // 4: marking
            SpriteState* t = list.Item<SpriteState>(i);
            // Also a sprite that a tile repaint or a scroll marked before this update: if
            // it moved since, what now lies above it must be marked from where it is now.
            if (t->Bitmap != nullptr && t->Visible && (!t->WasVisible || t->ErasePending || t->NeedsRedraw)) {
                MarkSprite(s, t);
            }
        }
    }
}

void RedrawMarked(SurfaceState* s) {
    PointerArray& list = s->Sprites;
    for (uint32_t i = 0; i < list.Count; ++i) {  // 5: erasing
        SpriteState* t = list.Item<SpriteState>(i);
        if (!t->ErasePending) continue;
        EraseSprite(s, t);
        t->ErasePending = 0;
    }
    for (uint32_t i = 0; i < list.Count; ++i) {  // 6: drawing, higher slots on top
        SpriteState* t = list.Item<SpriteState>(i);
        if (!t->Marked) continue;
        DrawSprite(s, t);
        t->Marked = 0;
    }
}

void PresentDirtyCells(SurfaceState* s) { present(s); }
