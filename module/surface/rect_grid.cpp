// RectGrid: filing rectangles in cells, and taking entries out of the open counts.
#include "module/surface/rect_grid.h"

// Sizes the table from the entries' covers, then files every entry, open or closed, in each cell
// it covers or in the loose list. Few tests skip the table: 40 entries with 50 queries make 2000,
// within 2048, so all stay loose. The default SIZE_MAX means an unknown number of queries and
// always builds cells.
void RectGrid::build(const std::vector<uint8_t>* open, size_t queries) {
    loose_.clear();
    if (queries != SIZE_MAX && uint64_t(entries_.size()) * queries <= kMostLooseTests) {
        openFlags_ = open;
        looseOpen_ = 0, open_ = 0;
        for (const Entry& e : entries_) looseOpen_ += isOpen(e);
        open_ = looseOpen_;
        loose_ = entries_;
        looseLive_ = uint32_t(loose_.size());
        // Zero columns tell close() and overlapping() that there are no cells to consult.
        columns_ = rows_ = 0;
        return;
    }
    bool any = false;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;  // in plane units: coordinate + 32768
    int64_t extents = 0, normalCount = 0;
    for (const Entry& e : entries_) {
        if (e.rect.normal()) {
            extents += std::max(e.rect.right - e.rect.left, e.rect.bottom - e.rect.top);
            ++normalCount;
        }
        const Cover c = coverOf(e.rect);
        if (!any) minX = c.x0, maxX = c.x1, minY = c.y0, maxY = c.y1, any = true;
        minX = std::min(minX, c.x0), maxX = std::max(maxX, c.x1);
        minY = std::min(minY, c.y0), maxY = std::max(maxY, c.y1);
    }
    const int64_t typical = normalCount > 0 ? extents / normalCount : 128;
    // Cells start at 32 pixels and double until they reach the typical extent: 100 gives shift 7,
    // or 128 pixels.
    shift_ = 5;
    while (shift_ < 16 && (int64_t{1} << shift_) < typical) ++shift_;
    const int64_t budget = std::max<int64_t>(4096, 4 * int64_t(entries_.size()));
    for (;;) {
        columns_ = any ? (maxX >> shift_) - (minX >> shift_) + 1 : 0;
        rows_ = any ? (maxY >> shift_) - (minY >> shift_) + 1 : 0;
        // At shift 16 one cell spans the whole plane, so the loop ends.
        if (int64_t(columns_) * rows_ <= budget || shift_ >= 16) break;
        ++shift_;
    }
    column0_ = any ? minX >> shift_ : 0;
    row0_ = any ? minY >> shift_ : 0;

    // Each cell's entries lie together in listed_: counted first, then placed.
    cells_.assign(size_t(columns_) * size_t(rows_), Cell{0, 0, 0});
    Span span;
    for (const Entry& e : entries_) {
        if (!filed(e.rect, span)) continue;
        for (int32_t y = span.r0; y <= span.r1; ++y)
            for (int32_t x = span.c0; x <= span.c1; ++x) ++cells_[size_t(y) * columns_ + x].live;
    }
    // Counts become start offsets: 2, 0, 3 give first 0, 2, 2. live returns to zero to serve as
    // the fill position below.
    uint32_t listed = 0;
    for (Cell& cell : cells_) {
        cell.first = listed;
        listed += cell.live;
        cell.live = 0;
    }
    listed_.resize(listed);
    openFlags_ = open;
    looseOpen_ = 0, open_ = 0;
    // Walking in list order keeps each listing sorted by slot, which the binary search in
    // offerListed needs.
    for (const Entry& e : entries_) {
        const bool entryOpen = isOpen(e);
        open_ += entryOpen;
        if (!filed(e.rect, span)) {
            loose_.push_back(e);
            looseOpen_ += entryOpen;
            continue;
        }
        for (int32_t y = span.r0; y <= span.r1; ++y)
            for (int32_t x = span.c0; x <= span.c1; ++x) {
                Cell& cell = cells_[size_t(y) * columns_ + x];
                listed_[cell.first + cell.live++] = e;
                cell.open += entryOpen;
            }
    }
    looseLive_ = uint32_t(loose_.size());
}

// Call once per open entry, with the rectangle it was filed under: the span is recomputed from it,
// and the unsigned counts would wrap on a second call.
void RectGrid::close(const Entry& e) {
    --open_;
    Span span;
    if (columns_ == 0 || !filed(e.rect, span)) {
        --looseOpen_;
        return;
    }
    for (int32_t y = span.r0; y <= span.r1; ++y)
        for (int32_t x = span.c0; x <= span.c1; ++x) --cells_[size_t(y) * columns_ + x].open;
}

bool RectGrid::filed(const Rect16& r, Span& span) const {
    const Cover c = coverOf(r);
    span = {(c.x0 >> shift_) - column0_, (c.x1 >> shift_) - column0_, (c.y0 >> shift_) - row0_,
            (c.y1 >> shift_) - row0_};
    // A 4 by 4 span is still filed; 17 by 1 is loose.
    return (span.c1 - span.c0 + 1) * (span.r1 - span.r0 + 1) <= kMostCells;
}
