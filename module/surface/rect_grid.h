// RectGrid: candidates for the strict overlap test (overlapsStrictly, rect16.h), so that a
// pass asks only about rectangles near the one it holds instead of about every other.
//
// Rectangles are filed in square cells over the 16-bit plane, about as large as the
// rectangles (at least 32 pixels; coarser when they spread too far for a small table), in
// each cell of their cover:
//   along an axis where a rectangle is normal (left < right), the pixels it covers;
//   along an axis where it is empty or wrapped (right <= left), the one pixel at right.
// Two rectangles that overlap strictly share a pixel of their covers, hence a cell: at
// least one of the two is normal along each axis, and an empty or wrapped extent overlaps
// only a normal one that holds its right end strictly inside. A rectangle whose cover
// spans more than 16 cells is loose: every query looks through the loose ones.
//
// Entries may be open or closed (by list slot, in flags the caller owns and changes, and
// through close()): a query offers only open entries, and it drops the closed ones it meets
// from the cells and the loose list it reads, so later queries pass over fewer. That is the
// one change a query makes; the answers stay those of a plain scan.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/rect16.h"

class RectGrid {
public:
    struct Entry {
        Rect16 rect;
        uint32_t slot;  // the sprite's place in the list; entries are added in list order
    };

    void clear() { entries_.clear(); }
    void add(const Rect16& rect, uint32_t slot) { entries_.push_back({rect, slot}); }
    bool empty() const { return entries_.empty(); }

    // Files the entries added since clear(). open (indexed by slot, or none: every entry is
    // open) stays the caller's; a slot it clears later is passed over by later queries.
    // queries: about how many queries will follow; when they and the entries are few, every
    // entry is loose (a list each query reads through costs less than filling cells).
    void build(const std::vector<uint8_t>* open = nullptr, size_t queries = SIZE_MAX);
    // Takes an entry out of the open counts; the caller clears its flag too.
    void close(const Entry& entry);
    bool anyOpen() const { return open_ > 0; }

    // Calls visit(entry) for the open entries after list slot `after` (all when it is -1)
    // whose rectangle overlaps q (strictly), until visit returns false. One entry may be
    // offered more than once (from several cells).
    template <typename Visit>
    void overlapping(const Rect16& q, int64_t after, Visit visit);

private:
    static constexpr int32_t kMostCells = 16;
    // Entries times queries up to which every entry is loose.
    static constexpr uint64_t kMostLooseTests = 2048;
    // A cell's listing: its entries run from listed_[first], live of them still listed
    // (queries drop closed ones), open of those open.
    struct Cell {
        uint32_t first, live, open;
    };
    struct Span {
        int32_t c0, c1, r0, r1;
    };
    using Cover = PlaneCover;
    static Cover coverOf(const Rect16& r) { return planeCoverOf(r); }
    // The cells of a rectangle's cover, in table coordinates; false for one whose cover spans
    // more than kMostCells (loose).
    bool filed(const Rect16& r, Span& span) const;
    // Offers the open entries of a list that overlap q, dropping the closed ones; false when
    // visit ended the query.
    template <typename Visit>
    bool offerListed(Entry* base, uint32_t& live, const Rect16& q, int64_t after, Visit& visit);
    bool isOpen(const Entry& e) const { return openFlags_ == nullptr || (*openFlags_)[e.slot]; }

    std::vector<Entry> entries_;  // every entry, in list order
    std::vector<Entry> loose_;    // the entries filed in no cell
    std::vector<Entry> listed_;   // the entries of every cell, cell after cell
    std::vector<Cell> cells_;     // row-major, columns_ x rows_
    const std::vector<uint8_t>* openFlags_ = nullptr;
    uint32_t looseLive_ = 0, looseOpen_ = 0, open_ = 0;
    int32_t shift_ = 5, columns_ = 0, rows_ = 0, column0_ = 0, row0_ = 0;  // cells of 1 << shift_ pixels
};

template <typename Visit>
bool RectGrid::offerListed(Entry* base, uint32_t& live, const Rect16& q, int64_t after, Visit& visit) {
    Entry* const last = base + live;
    // A list holds its entries in list order: start past slot `after`.
    Entry* first = base;
    if (after >= 0) {
        first = std::upper_bound(first, last, after, [](int64_t slot, const Entry& e) { return slot < int64_t(e.slot); });
    }
    // With open flags, the entries found closed are dropped on the way (the others keep
    // their order).
    Entry* kept = first;
    bool goOn = true;
    for (Entry* e = first; e != last; ++e) {
        if (!isOpen(*e)) continue;
        const Entry entry = *e;
        if (goOn) goOn = !overlapsStrictly(q, entry.rect) || visit(entry);
        if (isOpen(entry)) *kept++ = entry;
        if (!goOn && openFlags_ == nullptr) return false;  // nothing to drop: the list stays as it is
    }
    live = uint32_t(kept - base);
    return goOn;
}

template <typename Visit>
void RectGrid::overlapping(const Rect16& q, int64_t after, Visit visit) {
    if (open_ == 0) return;
    if (looseOpen_ > 0 && !offerListed(loose_.data(), looseLive_, q, after, visit)) return;
    if (columns_ == 0) return;
    const Cover cover = coverOf(q);
    const int32_t c0 = std::max((cover.x0 >> shift_) - column0_, 0);
    const int32_t c1 = std::min((cover.x1 >> shift_) - column0_, columns_ - 1);
    const int32_t r0 = std::max((cover.y0 >> shift_) - row0_, 0);
    const int32_t r1 = std::min((cover.y1 >> shift_) - row0_, rows_ - 1);
    for (int32_t y = r0; y <= r1; ++y) {
        for (int32_t x = c0; x <= c1; ++x) {
            Cell& cell = cells_[size_t(y) * columns_ + x];
            if (cell.open == 0) continue;
            if (!offerListed(listed_.data() + cell.first, cell.live, q, after, visit)) return;
        }
    }
}
