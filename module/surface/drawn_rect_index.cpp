// DrawnRectIndex: filing the drawn rectangles in cells, and moving one.
#include "module/surface/drawn_rect_index.h"

#include <algorithm>
#include <new>

#include "module/sprite/sprite_rects.h"
#include "module/sprite/sprite_state.h"

// Sizes a table of square cells to fit the sprites' drawn rectangles, then files each list slot
// either in the cells it covers or in a loose list. A rebuild measures the rectangles first, since
// cell size and table origin must be fixed before anything is filed. Later moves take a slot out
// and file it again under that same geometry. Both directions derive the cells from the rectangle
// stored for the slot, so that rectangle may change only once the old entry is out. When memory
// runs out the index is marked as not built.
bool DrawnRectIndex::rebuild(const PointerArray& list) {
    built_ = false;
    try {
        const uint32_t n = list.Count;
        order_.assign(list.Items, list.Items + n);
        rects_.resize(n);
        looseAt_.assign(n, -1);
        loose_.clear();
        bool any = false;
        int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
        int64_t extents = 0, normalCount = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const Rect16 r = drawnRect(list.Item<SpriteState>(i));
            rects_[i] = r;
            // Such a rectangle has no say in the table's size or place, but it is still filed
            // below.
            if (!r.normal()) continue;
            extents += std::max(r.right - r.left, r.bottom - r.top);
            ++normalCount;
            const PlaneCover c = planeCoverOf(r);
            if (!any) minX = c.x0, maxX = c.x1, minY = c.y0, maxY = c.y1, any = true;
            minX = std::min(minX, c.x0), maxX = std::max(maxX, c.x1);
            minY = std::min(minY, c.y0), maxY = std::max(maxY, c.y1);
        }
        // Cells about as large as the rectangles, over where they lie and a margin for
        // moves of a few cells, within a budget of cells.
        const int64_t typical = normalCount > 0 ? extents / normalCount : 64;
        // Cells start at 32 pixels and double until they reach the average longer side: 64 gives
        // shift 6, 65 gives shift 7.
        shift_ = 5;
        while (shift_ < 16 && (int64_t{1} << shift_) < typical) ++shift_;
        const int64_t budget = std::max<int64_t>(4096, 4 * int64_t(n));
        for (;;) {
            const int32_t margin = 2 << shift_;
            const int32_t lx = std::max(minX - margin, 0), hx = std::min(maxX + margin, 65535);
            const int32_t ly = std::max(minY - margin, 0), hy = std::min(maxY + margin, 65535);
            columns_ = any ? (hx >> shift_) - (lx >> shift_) + 1 : 0;
            rows_ = any ? (hy >> shift_) - (ly >> shift_) + 1 : 0;
            column0_ = lx >> shift_;
            row0_ = ly >> shift_;
            // Doubling the cell side shrinks the table until it fits: the whole plane at shift 6
            // is 1024 x 1024 cells, and a budget of 4096 is met at shift 10 with 64 x 64. At shift
            // 16 one cell spans the plane, so the loop ends.
            if (int64_t(columns_) * rows_ <= budget || shift_ >= 16) break;
            ++shift_;
        }
        cells_.resize(size_t(columns_) * size_t(rows_));
        // Cells kept by the resize still hold entries from the previous build.
        for (auto& cell : cells_) cell.clear();
        for (uint32_t i = 0; i < n; ++i) file(i, rects_[i]);
    } catch (const std::bad_alloc&) {
        order_.clear();
        columns_ = rows_ = 0;
        return false;
    }
    built_ = true;
    return true;
}

bool DrawnRectIndex::filed(const Rect16& r, Span& span) const {
    const PlaneCover c = planeCoverOf(r);
    span = {(c.x0 >> shift_) - column0_, (c.x1 >> shift_) - column0_, (c.y0 >> shift_) - row0_,
            (c.y1 >> shift_) - row0_};
    // With no columns this fails for every rectangle, so all go loose. A span of 4 x 4 cells is
    // still filed, 5 x 4 is not.
    return span.c0 >= 0 && span.c1 < columns_ && span.r0 >= 0 && span.r1 < rows_ &&
           (span.c1 - span.c0 + 1) * (span.r1 - span.r0 + 1) <= kMostCells;
}

void DrawnRectIndex::file(uint32_t slot, const Rect16& r) {
    rects_[slot] = r;
    Span span;
    if (!filed(r, span)) {
        looseAt_[slot] = int32_t(loose_.size());
        loose_.push_back(slot);
        return;
    }
    for (int32_t y = span.r0; y <= span.r1; ++y)
        for (int32_t x = span.c0; x <= span.c1; ++x) cells_[size_t(y) * size_t(columns_) + size_t(x)].push_back({r, slot});
}

void DrawnRectIndex::unfile(uint32_t slot) {
    if (looseAt_[slot] >= 0) {
        const auto at = size_t(looseAt_[slot]);
        loose_[at] = loose_.back();
        // The last loose slot fills the gap: removing 7 from {4, 7, 9} leaves {4, 9}, and slot 9
        // now records place 1. When the slot removed is itself the last, this writes its own
        // place, so the -1 must come afterwards.
        looseAt_[loose_[at]] = int32_t(at);
        loose_.pop_back();
        looseAt_[slot] = -1;
        return;
    }
    Span span;
    // The result can be ignored: a slot that is not loose passed this test when filed, and the
    // geometry has not changed since.
    filed(rects_[slot], span);
    for (int32_t y = span.r0; y <= span.r1; ++y)
        for (int32_t x = span.c0; x <= span.c1; ++x) {
            std::vector<Entry>& cell = cells_[size_t(y) * size_t(columns_) + size_t(x)];
            auto it = std::find_if(cell.begin(), cell.end(), [slot](const Entry& e) { return e.slot == slot; });
            if (it != cell.end()) {
                *it = cell.back();
                cell.pop_back();
            }
        }
}

void DrawnRectIndex::move(uint32_t slot, const Rect16& rect) {
    if (!built_ || slot >= rects_.size()) return;
    const Rect16& old = rects_[slot];
    if (old.left == rect.left && old.top == rect.top && old.right == rect.right && old.bottom == rect.bottom) return;
    // Must precede file, which overwrites the rectangle that tells where the old entries are.
    unfile(slot);
    try {
        file(slot, rect);
    } catch (const std::bad_alloc&) {
        built_ = false;  // a cell could not grow: the next update makes the index anew
    }
}
