// The redraw engine: the passes that decide what an update erases and draws, the erasing
// and drawing, and the presentation of the dirty cells.
#include "module/surface/redraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "module/bitmap/bitmap_factory.h"
#include "module/bitmap/control_view.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "module/plugin/services.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/surface_state.h"
#include "module/wrap.h"

namespace {

struct Rect16 {
    int16_t top, left, bottom, right;
};

Rect16 rect16(int32_t x, int32_t y, int32_t width, int32_t height) {
    const int16_t left = wrap::low16(x), top = wrap::low16(y);
    return {top, left, wrap::add16(top, wrap::low16(height)), wrap::add16(left, wrap::low16(width))};
}

bool overlaps(const Rect16& a, const Rect16& b) {
    return a.right > b.left && b.right > a.left && a.bottom > b.top && b.bottom > a.top;
}

RedrawMode gRedrawMode = RedrawMode::Indexed;

Rect16 currentRect(const SpriteState* t) { return rect16(t->X, t->Y, t->Bitmap->width, t->Bitmap->height); }
Rect16 drawnRect(const SpriteState* t) { return rect16(t->DrawnX, t->DrawnY, t->DrawnWidth, t->DrawnHeight); }

// Candidates for the strict 16-bit overlap test, so a pass looks only at rectangles near
// the one it asks about. A rectangle with left < right and top < bottom is filed in every
// cell it covers (square cells about as large as the rectangles, at least 32 pixels, over
// the 16-bit plane; coarser when they spread too far for a small table); two such
// rectangles overlap only where they share a pixel, hence a cell. Empty and wrapped
// rectangles (right <= left or bottom <= top) can still pass the strict test against
// others, as can anything against them: they, and rectangles covering many cells, are
// kept in a list that every query looks through, and a query with such a rectangle looks
// through every entry. A query may offer one entry more than once (from several cells).
class RectGrid {
public:
    struct Entry {
        Rect16 rect;
        uint32_t slot;  // the sprite's place in the list; entries are added in list order
    };

    void clear() { entries_.clear(); }
    void add(const Rect16& rect, uint32_t slot) { entries_.push_back({rect, slot}); }
    bool empty() const { return entries_.empty(); }

    // open (indexed by slot, or none: every entry): the entries a query still looks for.
    // Cells and the loose list keep counts of their open entries, and a query passes over
    // those with none; close() takes an entry out of the counts.
    void build(const std::vector<uint8_t>* open = nullptr) {
        cellStart_.clear(), cells_.clear(), loose_.clear();
        bool any = false;
        int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;  // in plane units: coordinate + 32768
        int64_t extents = 0, normalCount = 0;
        for (const Entry& e : entries_) {
            if (!normal(e.rect)) continue;
            extents += std::max(e.rect.right - e.rect.left, e.rect.bottom - e.rect.top);
            ++normalCount;
            const int32_t x0 = e.rect.left + 32768, x1 = e.rect.right - 1 + 32768;
            const int32_t y0 = e.rect.top + 32768, y1 = e.rect.bottom - 1 + 32768;
            if (!any) minX = x0, maxX = x1, minY = y0, maxY = y1, any = true;
            minX = std::min(minX, x0), maxX = std::max(maxX, x1);
            minY = std::min(minY, y0), maxY = std::max(maxY, y1);
        }
        const int64_t typical = normalCount > 0 ? extents / normalCount : 128;
        shift_ = 5;
        while (shift_ < 16 && (int64_t{1} << shift_) < typical) ++shift_;
        const int64_t budget = std::max<int64_t>(4096, 4 * int64_t(entries_.size()));
        for (;;) {
            columns_ = any ? (maxX >> shift_) - (minX >> shift_) + 1 : 0;
            rows_ = any ? (maxY >> shift_) - (minY >> shift_) + 1 : 0;
            if (int64_t(columns_) * rows_ <= budget || shift_ >= 16) break;
            ++shift_;
        }
        column0_ = any ? minX >> shift_ : 0;
        row0_ = any ? minY >> shift_ : 0;
        const size_t cells = size_t(columns_) * size_t(rows_);
        cellStart_.assign(cells + 1, 0);
        Span span;
        for (const Entry& e : entries_) {
            if (!filed(e.rect, span)) continue;
            for (int32_t y = span.r0; y <= span.r1; ++y)
                for (int32_t x = span.c0; x <= span.c1; ++x) ++cellStart_[size_t(y) * columns_ + x + 1];
        }
        for (size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
        cells_.resize(cellStart_[cells]);
        fill_.assign(cellStart_.begin(), cellStart_.end() - 1);
        cellOpen_.assign(cells, 0);
        cellLive_.resize(cells);
        for (size_t c = 0; c < cells; ++c) cellLive_[c] = cellStart_[c + 1] - cellStart_[c];
        openFlags_ = open;
        looseOpen_ = 0, open_ = 0;
        for (const Entry& e : entries_) {
            const bool isOpen = open == nullptr || (*open)[e.slot];
            open_ += isOpen;
            if (!filed(e.rect, span)) {
                loose_.push_back(e);
                looseOpen_ += isOpen;
                continue;
            }
            for (int32_t y = span.r0; y <= span.r1; ++y)
                for (int32_t x = span.c0; x <= span.c1; ++x) {
                    const size_t cell = size_t(y) * columns_ + x;
                    cells_[fill_[cell]++] = e;
                    cellOpen_[cell] += isOpen;
                }
        }
    }

    void close(const Entry& e) {
        --open_;
        Span span;
        if (!filed(e.rect, span)) {
            --looseOpen_;
            return;
        }
        for (int32_t y = span.r0; y <= span.r1; ++y)
            for (int32_t x = span.c0; x <= span.c1; ++x) --cellOpen_[size_t(y) * columns_ + x];
    }
    bool anyOpen() const { return open_ > 0; }

    // Calls visit(entry) for the entries after list slot `after` (all when it is -1) whose
    // rectangle overlaps q (the strict test), until visit returns false.
    template <typename Visit>
    void overlapping(const Rect16& q, int64_t after, Visit visit) {
        auto offer = [&](const Entry& e) { return int64_t(e.slot) <= after || !overlaps(q, e.rect) || visit(e); };
        if (open_ == 0) return;
        if (!normal(q)) {
            for (const Entry& e : entries_)
                if (!offer(e)) return;
            return;
        }
        if (looseOpen_ > 0)
            for (const Entry& e : loose_)
                if (!offer(e)) return;
        if (columns_ == 0) return;
        const int32_t c0 = std::max(((q.left + 32768) >> shift_) - column0_, 0);
        const int32_t c1 = std::min(((q.right - 1 + 32768) >> shift_) - column0_, columns_ - 1);
        const int32_t r0 = std::max(((q.top + 32768) >> shift_) - row0_, 0);
        const int32_t r1 = std::min(((q.bottom - 1 + 32768) >> shift_) - row0_, rows_ - 1);
        for (int32_t y = r0; y <= r1; ++y) {
            for (int32_t x = c0; x <= c1; ++x) {
                const size_t cell = size_t(y) * columns_ + x;
                if (cellOpen_[cell] == 0) continue;
                Entry* const base = cells_.data() + cellStart_[cell];
                Entry* const last = base + cellLive_[cell];
                // A cell lists its entries in list order: start past slot `after`.
                Entry* first = base;
                if (after >= 0) {
                    first = std::upper_bound(first, last, after,
                                             [](int64_t slot, const Entry& e) { return slot < int64_t(e.slot); });
                }
                // With open flags, the entries found closed are dropped from the cell on
                // the way (the others keep their order), so later queries pass fewer.
                auto isOpen = [this](const Entry& e) { return openFlags_ == nullptr || (*openFlags_)[e.slot]; };
                Entry* kept = first;
                bool goOn = true;
                for (Entry* e = first; e != last; ++e) {
                    if (!isOpen(*e)) continue;
                    const Entry entry = *e;
                    if (goOn) goOn = !overlaps(q, entry.rect) || visit(entry);
                    if (isOpen(entry)) *kept++ = entry;
                    if (!goOn && openFlags_ == nullptr) return;  // nothing to drop: the cell stays as it is
                }
                cellLive_[cell] = uint32_t(kept - base);
                if (!goOn) return;
            }
        }
    }

private:
    static constexpr int32_t kMostCells = 16;
    struct Span {
        int32_t c0, c1, r0, r1;
    };
    static bool normal(const Rect16& r) { return r.left < r.right && r.top < r.bottom; }
    bool filed(const Rect16& r, Span& span) const {
        if (!normal(r)) return false;
        span = {((r.left + 32768) >> shift_) - column0_, ((r.right - 1 + 32768) >> shift_) - column0_,
                ((r.top + 32768) >> shift_) - row0_, ((r.bottom - 1 + 32768) >> shift_) - row0_};
        return (span.c1 - span.c0 + 1) * (span.r1 - span.r0 + 1) <= kMostCells;
    }

    std::vector<Entry> entries_, cells_, loose_;
    std::vector<uint32_t> cellStart_, fill_, cellOpen_, cellLive_;
    const std::vector<uint8_t>* openFlags_ = nullptr;  // by slot, as given to build()
    uint32_t looseOpen_ = 0, open_ = 0;
    int32_t shift_ = 5, columns_ = 0, rows_ = 0, column0_ = 0, row0_ = 0;
};

// Phase 3 through the grid: the drawn rectangles of the sprites to be erased are filed,
// and every other sprite that was visible asks whether its drawn rectangle meets one.
void damageIndexed(PointerArray& list, RectGrid& grid) {
    grid.clear();
    for (uint32_t i = 0; i < list.Count; ++i) {
        const SpriteState* a = list.item<SpriteState>(i);
        if (a->ErasePending) grid.add(drawnRect(a), i);
    }
    if (grid.empty()) return;
    grid.build();
    for (uint32_t j = 0; j < list.Count; ++j) {
        SpriteState* b = list.item<SpriteState>(j);
        if (!b->WasVisible || b->ErasePending || b->NeedsRedraw) continue;
        grid.overlapping(drawnRect(b), -1, [&](const RectGrid::Entry&) {
            b->NeedsRedraw = 1;
            return false;
        });
    }
}

// Phase 4 through the grid. The marks a pass of MarkSprite calls leaves do not depend on
// the order it follows: every sprite reachable from a seed over "later in the list,
// visible, unmarked, overlapping" steps ends up marked, and the sprites marked before the
// pass (by tile repaints or scrolling) that are no seeds are neither entered nor passed
// through (what lies above them was marked with them, or moved and is a seed). So every
// seed is marked first, and only then are the steps from the marked ones followed.
void markIndexed(PointerArray& list, RectGrid& grid, std::vector<uint8_t>& open, std::vector<uint32_t>& pending) {
    grid.clear();
    open.assign(list.Count, 0);  // by slot: visible, with a bitmap, not marked yet
    pending.clear();
    for (uint32_t i = 0; i < list.Count; ++i) {
        SpriteState* t = list.item<SpriteState>(i);
        if (t->Bitmap == nullptr || !t->Visible) continue;
        grid.add(currentRect(t), i);
        if (!t->WasVisible || t->ErasePending || t->NeedsRedraw) {
            t->Marked = 1;
            pending.push_back(i);
        }
        open[i] = !t->Marked;
    }
    if (pending.empty()) return;
    grid.build(&open);
    while (!pending.empty() && grid.anyOpen()) {
        const uint32_t k = pending.back();
        pending.pop_back();
        grid.overlapping(currentRect(list.item<SpriteState>(k)), k, [&](const RectGrid::Entry& e) {
            if (open[e.slot]) {
                open[e.slot] = 0;
                grid.close(e);
                list.item<SpriteState>(e.slot)->Marked = 1;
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
    const HostRect bounds = svc::controlBounds(s->HostObject);
    const int32_t width = int32_t{bounds.right} - bounds.left;
    const int32_t height = int32_t{bounds.bottom} - bounds.top;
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
                const int32_t x = 128 * c, y = 128 * r;
                presentClipped(s, view, x, y, std::min(128, width - x), std::min(128, height - y), width, height);
                cell = 0;
            }
        }
    }
    delete view;
}

}  // namespace

void setRedrawMode(RedrawMode mode) { gRedrawMode = mode; }
RedrawMode redrawMode() { return gRedrawMode; }

bool PositionsOverlap(const SpriteState* a, const SpriteState* b) {
    return overlaps(rect16(a->X, a->Y, a->Bitmap->width, a->Bitmap->height),
                    rect16(b->X, b->Y, b->Bitmap->width, b->Bitmap->height));
}

bool DrawnRectsOverlap(const SpriteState* a, const SpriteState* b) {
    return overlaps(rect16(a->DrawnX, a->DrawnY, a->DrawnWidth, a->DrawnHeight),
                    rect16(b->DrawnX, b->DrawnY, b->DrawnWidth, b->DrawnHeight));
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
            if (s->Sprites.at(i - 1) == t) return i;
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
        SpriteState* above = s->Sprites.item<SpriteState>(frame.next++);
        if (above->Bitmap != nullptr && above->Visible && !above->Marked && PositionsOverlap(frame.sprite, above)) {
            above->Marked = 1;
            stack.push_back({above, slotAfter(above)});
        }
    }
}

void MarkDirtyCells(SurfaceState* s, int16_t x, int16_t y, int16_t width, int16_t height) {
    if (s->GridCells == nullptr) return;
    const int16_t right = wrap::add16(x, width);
    const int16_t bottom = wrap::add16(y, height);
    if (right <= 0 || bottom <= 0) return;
    const int32_t c0 = x > 0 ? x / 128 : 0;
    const int32_t c1 = std::min<int32_t>(right / 128, s->GridColumns - 1);
    const int32_t r0 = y > 0 ? y / 128 : 0;
    const int32_t r1 = std::min<int32_t>(bottom / 128, s->GridRows - 1);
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
    PointerArray& list = s->Sprites;
    const int32_t fw = frameWidth(s), fh = frameHeight(s);

    for (uint32_t i = 0; i < list.Count; ++i) {  // 1: visibility
        SpriteState* t = list.item<SpriteState>(i);
        t->WasVisible = t->Visible;
        if (t->Bitmap == nullptr) {
            // A sprite that lost its picture is erased once where it was last drawn.
            t->Visible = 0;
            continue;
        }
        const int32_t w = t->Bitmap->width, h = t->Bitmap->height;
        const int32_t sx = wrap::sub32(t->X, s->ScrollX), sy = wrap::sub32(t->Y, s->ScrollY);
        t->Visible = sx < fw && wrap::add32(sx, w) >= 0 && sy < fh && wrap::add32(sy, h) >= 0;
        if (!t->NeedsRedraw &&
            (t->X != t->DrawnX || t->Y != t->DrawnY || w != t->DrawnWidth || h != t->DrawnHeight)) {
            t->NeedsRedraw = 1;
        }
    }
    for (uint32_t i = 0; i < list.Count; ++i) {  // 2: erase decision
        SpriteState* t = list.item<SpriteState>(i);
        if (t->NeedsRedraw && t->WasVisible && !t->ErasePending) t->ErasePending = 1;
    }
    if (gRedrawMode == RedrawMode::Indexed) {  // 3 and 4 through the grid
        // Kept between updates for their storage; no script runs inside these passes.
        static RectGrid grid;
        static std::vector<uint8_t> open;
        static std::vector<uint32_t> pending;
        damageIndexed(list, grid);
        markIndexed(list, grid, open, pending);
    } else {
        for (uint32_t i = 0; i < list.Count; ++i) {  // 3: damage by erasing
            SpriteState* a = list.item<SpriteState>(i);
            if (!a->ErasePending) continue;
            for (uint32_t j = 0; j < list.Count; ++j) {
                SpriteState* b = list.item<SpriteState>(j);
                if (b->WasVisible && !b->ErasePending && DrawnRectsOverlap(a, b)) b->NeedsRedraw = 1;
            }
        }
        for (uint32_t i = 0; i < list.Count; ++i) {  // 4: marking
            SpriteState* t = list.item<SpriteState>(i);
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
        SpriteState* t = list.item<SpriteState>(i);
        if (!t->ErasePending) continue;
        EraseSprite(s, t);
        t->ErasePending = 0;
    }
    for (uint32_t i = 0; i < list.Count; ++i) {  // 6: drawing, higher slots on top
        SpriteState* t = list.item<SpriteState>(i);
        if (!t->Marked) continue;
        DrawSprite(s, t);
        t->Marked = 0;
    }
}

void PresentDirtyCells(SurfaceState* s) { present(s); }

