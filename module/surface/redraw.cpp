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
#include "module/surface/drawn_rect_index.h"
#include "module/surface/erase_union.h"
#include "module/surface/surface_engine.h"
#include "module/surface/surface_state.h"
#include "module/wrap.h"

namespace {

// Phases 3 and 4 through the index of drawn rectangles kept from the last update, on the
// sprites the walk of phases 1 and 2 found touched (to be erased or drawn, or marked
// before the update) and those these passes touch in turn; nothing else of the list is
// looked at again.
//
// Phase 3: every sprite whose drawn rectangle meets an erased one is found in the index.
//
// Phase 4: the marks a pass of MarkSprite calls leaves do not depend on the order it
// follows: every sprite reachable from a seed over "later in the list, visible, unmarked,
// overlapping" steps ends up marked, and the sprites marked before the pass (by tile
// repaints or scrolling) that are no seeds are neither entered nor passed through (what
// lies above them was marked with them, or moved and is a seed). So every seed is marked
// first, and only then are the steps from the marked ones followed. A sprite such a step
// reaches is visible, unmarked and no seed: it has not moved nor changed its size since it
// was drawn (else phase 1 would have set its NeedsRedraw), so it stands in the index where
// it stands now.
//
// The walk leaves, by slot, who may still change: asks[slot], a sprite that phase 3 may
// damage (visible at the last update, neither erased nor to be drawn), and open[slot], one
// that phase 4 may mark (visible, with a bitmap, unmarked, no seed). The index's cells are
// read against them, and a sprite is looked at only when its rectangle overlaps.
void damageAndMarkIndexed(PointerArray& list, SurfaceEngine& engine, uint32_t askers, uint32_t opened) {
    const DrawnRectIndex& index = engine.drawn;
    std::vector<uint32_t>& touched = engine.touched;
    std::vector<uint32_t>& pending = engine.pending;
    std::vector<uint8_t>& asks = engine.mayDamage;
    std::vector<uint8_t>& open = engine.mayMark;
    const size_t fromTheWalk = touched.size();
    for (size_t k = 0; k < fromTheWalk && askers > 0; ++k) {  // 3: damage by erasing
        const SpriteState* a = list.Item<SpriteState>(touched[k]);
        if (!a->ErasePending) continue;
        index.overlapping(
            drawnRect(a), [&](uint32_t slot) { return asks[slot] != 0; },
            [&](uint32_t slot) {
                SpriteState* b = list.Item<SpriteState>(slot);
                b->NeedsRedraw = 1;
                asks[slot] = 0;
                --askers;
                touched.push_back(slot);
                if (open[slot]) {  // a seed now
                    open[slot] = 0;
                    --opened;
                }
            });
    }
    pending.clear();
    for (uint32_t slot : touched) {  // 4: the seeds, then what lies above them
        SpriteState* t = list.Item<SpriteState>(slot);
        if (t->Bitmap != nullptr && t->Visible && (!t->WasVisible || t->ErasePending || t->NeedsRedraw)) {
            t->Marked = 1;
            pending.push_back(slot);
        }
    }
    while (!pending.empty() && opened > 0) {
        const uint32_t k = pending.back();
        pending.pop_back();
        index.overlapping(
            currentRect(list.Item<SpriteState>(k)), [&](uint32_t slot) { return slot > k && open[slot] != 0; },
            [&](uint32_t slot) {
                open[slot] = 0;
                --opened;
                list.Item<SpriteState>(slot)->Marked = 1;
                pending.push_back(slot);
                touched.push_back(slot);
            });
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
}

// Phases 3 and 4 through grids made for this update alone, for an update that changes much
// (the last one drew more than a quarter of the list: the marks spread far, and an index
// kept between updates would be asked about most of its entries again and again). Phase 3
// files the drawn rectangles of the sprites to be erased, and every other sprite that was
// visible asks whether its drawn rectangle meets one; phase 4 files the open sprites where
// they stand, and a query drops the entries it closes, so the marks cost about one look
// per sprite reached.
void damageAndMarkGrids(PointerArray& list, SurfaceEngine& engine, uint32_t askers) {
    RectGrid& erased = engine.erased;
    RectGrid& visible = engine.visible;
    std::vector<uint8_t>& open = engine.unmarked;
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

// Phases 3 and 4 as written: every erased sprite against every other, and MarkSprite.
void damageAndMarkPlain(SurfaceState* s) {
    PointerArray& list = s->Sprites;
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

int32_t frameWidth(const SurfaceState* s) { return s->FrameBuffer->width; }
int32_t frameHeight(const SurfaceState* s) { return s->FrameBuffer->height; }

// Where the sprite's drawn rectangle lies in the frame now (sx, sy, view coordinates, at
// the current scroll offsets); false when it lies wholly beyond an edge, and is not erased.
bool drawnRectReachesFrame(const SurfaceState* s, const SpriteState* sprite, int32_t& sx, int32_t& sy) {
    sx = wrap::sub32(sprite->DrawnX, s->ScrollX);
    sy = wrap::sub32(sprite->DrawnY, s->ScrollY);
    return sx < frameWidth(s) && wrap::add32(sx, sprite->DrawnWidth) >= 0 && sy < frameHeight(s) &&
           wrap::add32(sy, sprite->DrawnHeight) >= 0;
}

// The background under a frame rectangle, copied from the tile buffer (shifted by the
// tile origin) and clipped by the platform to both bitmaps.
void copyFromTiles(SurfaceState* s, int32_t x, int32_t y, int32_t width, int32_t height) {
    s->Factory->maskedBlit(s->TileBuffer, wrap::add32(x, s->TileOriginX), wrap::add32(y, s->TileOriginY), width,
                           height, s->FrameBuffer, x, y);
}

// Erases a sprite's drawn rectangle where it reaches the frame: copy(x, y, width, height)
// for the frame rectangle, then its dirty cells marked.
template <typename CopyFn>
void eraseDrawnRect(SurfaceState* s, const SpriteState* sprite, CopyFn copy) {
    int32_t sx, sy;
    if (!drawnRectReachesFrame(s, sprite, sx, sy)) return;
    copy(sx, sy, sprite->DrawnWidth, sprite->DrawnHeight);
    MarkDirtyCells(s, wrap::low16(sx), wrap::low16(sy), wrap::low16(sprite->DrawnWidth),
                   wrap::low16(sprite->DrawnHeight));
}

// Phase 5 over the sprites that forEach hands to its visitor, each with ErasePending set
// or clear (those are passed over), in list order. The marks are those of EraseSprite,
// sprite by sprite; the copies are gathered and made by the EraseUnion, as few pieces of
// their union when they overlap much. It runs only while both buffers' contexts are held,
// so that no copy can fail to get a context and write its text: each would have written
// one. The plain twin (EraseMode::EachRect) erases sprite by sprite.
template <typename ForEach>
void erasePending(SurfaceState* s, ForEach forEach) {
    SurfaceEngine* engine = s->Factory;
    const EraseMode mode = pathModes().erase;
    EraseUnion* gathered = nullptr;
    if (engine != nullptr && mode != EraseMode::EachRect && s->TileBuffer != nullptr &&
        s->TileBuffer != s->FrameBuffer && s->TileBuffer->colourBitmap != nullptr &&
        s->FrameBuffer->colourBitmap != nullptr && s->TileBuffer->colourContext().held() &&
        s->FrameBuffer->colourContext().held()) {
        gathered = &engine->erasing;
        gathered->begin(frameWidth(s), frameHeight(s), mode == EraseMode::Union);
    }
    forEach([&](SpriteState* t) {
        if (!t->ErasePending) return;
        t->ErasePending = 0;
        if (gathered == nullptr) {
            EraseSprite(s, t);
            return;
        }
        eraseDrawnRect(s, t, [gathered](int32_t x, int32_t y, int32_t w, int32_t h) { gathered->add(x, y, w, h); });
    });
    if (gathered != nullptr) {
        gathered->copyAll([s](const EraseUnion::Copy& c) { copyFromTiles(s, c.x, c.y, c.width, c.height); });
    }
}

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
    eraseDrawnRect(s, sprite, [s](int32_t x, int32_t y, int32_t w, int32_t h) { copyFromTiles(s, x, y, w, h); });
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
    SurfaceEngine* engine = pathModes().redraw == RedrawMode::Indexed ? s->Factory : nullptr;
    if (s->Factory != nullptr) s->Factory->touchedList = nullptr;  // until the passes below list them
    // Few changes: the index kept between updates, which holds while the list is the one it
    // was made for, slot by slot. Many: grids made for this update.
    const bool kept = engine != nullptr && !engine->changesMuch;
    const void* const* indexed = nullptr;
    uint32_t askers = 0, opened = 0;  // sprites phase 3 may damage (and, kept, phase 4 may mark)
    RectGrid* erased = nullptr;
    if (kept) {
        engine->touched.clear();
        engine->mayDamage.resize(list.Count);
        engine->mayMark.resize(list.Count);
        DrawnRectIndex& index = engine->drawn;
        if (index.built() && index.order().size() == list.Count && !index.crowdedLoose()) indexed = index.order().data();
    } else if (engine != nullptr) {
        engine->drawn.forget();
        erased = &engine->erased;
        erased->clear();
    }

    // 1 and 2 in one walk, each sprite's flags from its own; on the way the index's way
    // lists the sprites it touched, the grids' way files the drawn rectangles to be erased.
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
        if (kept) {
            if (indexed != nullptr && indexed[i] != t) indexed = nullptr;
            const bool touched = t->NeedsRedraw || t->ErasePending || t->Marked || (t->Visible && !t->WasVisible);
            if (touched) engine->touched.push_back(i);
            const uint8_t asks = t->WasVisible && !t->ErasePending && !t->NeedsRedraw;
            const uint8_t open = t->Bitmap != nullptr && t->Visible && !t->Marked && !touched;
            engine->mayDamage[i] = asks, engine->mayMark[i] = open;
            askers += asks, opened += open;
        } else if (erased != nullptr) {
            if (t->ErasePending) {
                erased->add(drawnRect(t), i);
            } else if (t->WasVisible && !t->NeedsRedraw) {
                ++askers;
            }
        }
    }
    if (kept && (indexed != nullptr || engine->drawn.rebuild(list))) {  // 3 and 4 through the index
        damageAndMarkIndexed(list, *engine, askers, opened);
        engine->touchedList = list.Items;
        engine->touchedCount = list.Count;
        return;
    }
    if (erased != nullptr) {  // 3 and 4 through grids of this update
        damageAndMarkGrids(list, *engine, askers);
        return;
    }
    if (engine != nullptr) engine->drawn.forget();
    damageAndMarkPlain(s);
}

void RedrawMarked(SurfaceState* s) {
    PointerArray& list = s->Sprites;
    SurfaceEngine* engine = s->Factory;
    if (engine != nullptr && engine->touchedList != nullptr && engine->touchedList == list.Items &&
        engine->touchedCount == list.Count) {
        // The sprites the indexed passes touched, in list order: no other is erased or drawn.
        engine->touchedList = nullptr;
        const std::vector<uint32_t>& touched = engine->touched;
        erasePending(s, [&](auto&& erase) {  // 5: erasing
            for (uint32_t slot : touched) erase(list.Item<SpriteState>(slot));
        });
        DrawnRectIndex& index = engine->drawn;
        uint32_t drawn = 0;
        for (uint32_t slot : touched) {  // 6: drawing, higher slots on top
            SpriteState* t = list.Item<SpriteState>(slot);
            if (!t->Marked) continue;
            DrawSprite(s, t);
            t->Marked = 0;
            index.move(slot, drawnRect(t));
            ++drawn;
        }
        engine->changesMuch = drawn > list.Count / 4;
        return;
    }
    // Drawn rectangles change unseen by the index; the next update makes it anew when it
    // is wanted.
    if (engine != nullptr) engine->drawn.forget();
    uint32_t drawn = 0;
    erasePending(s, [&](auto&& erase) {  // 5: erasing
        for (uint32_t i = 0; i < list.Count; ++i) erase(list.Item<SpriteState>(i));
    });
    for (uint32_t i = 0; i < list.Count; ++i) {  // 6: drawing, higher slots on top
        SpriteState* t = list.Item<SpriteState>(i);
        if (!t->Marked) continue;
        DrawSprite(s, t);
        t->Marked = 0;
        ++drawn;
    }
    if (engine != nullptr) engine->changesMuch = drawn > list.Count / 4;
}

void PresentDirtyCells(SurfaceState* s) { present(s); }
