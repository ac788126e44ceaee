// DrawnRectIndex: the drawn rectangle of every sprite of the list, by list slot, kept from
// one update to the next, so that an update asks only about the rectangles near those that
// changed instead of walking every sprite against them.
//
// Entries are filed in square cells over a part of the 16-bit plane, in each cell of their
// cover (the cover rule of RectGrid, rect_grid.h: two rectangles that overlap strictly
// share a cell of their covers); an entry whose cover lies outside the table or spans more
// than 16 cells is loose, and every query looks through the loose ones. A sprite drawn
// anew moves its entry (move). The index holds for the list it was made for (order, the
// sprites slot by slot); the update that finds the list changed makes it anew.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/rect16.h"
#include "module/surface/pointer_array.h"

class DrawnRectIndex {
public:
    // Every sprite of the list at its drawn rectangle. False: no memory, and the index is empty.
    bool rebuild(const PointerArray& list);
    bool built() const { return built_; }
    void forget() { built_ = false; }
    // The sprites slot by slot when the index was made.
    const std::vector<const void*>& order() const { return order_; }
    // The entry of a slot now at rect.
    void move(uint32_t slot, const Rect16& rect);
    // Loose entries past this many make the next update rebuild.
    bool crowdedLoose() const { return loose_.size() > 64 + order_.size() / 8; }

    // Calls visit(slot) for every entry whose rectangle overlaps q strictly and whose slot
    // passes take(slot), which sees each entry the cells offer, before its rectangle is
    // tested (an entry may come more than once).
    template <typename Take, typename Visit>
    void overlapping(const Rect16& q, Take take, Visit visit) const;

private:
    static constexpr int32_t kMostCells = 16;
    struct Span {
        int32_t c0, c1, r0, r1;
    };
    // The cells of a rectangle's cover in table coordinates; false when it is loose.
    bool filed(const Rect16& r, Span& span) const;
    void file(uint32_t slot, const Rect16& r);
    void unfile(uint32_t slot);

    bool built_ = false;
    std::vector<const void*> order_;
    std::vector<Rect16> rects_;          // by slot
    std::vector<int32_t> looseAt_;       // by slot: its place in loose_, or -1
    std::vector<uint32_t> loose_;
    struct Entry {
        Rect16 rect;
        uint32_t slot;
    };
    std::vector<std::vector<Entry>> cells_;  // row-major, columns_ x rows_
    int32_t shift_ = 6, columns_ = 0, rows_ = 0, column0_ = 0, row0_ = 0;
};

template <typename Take, typename Visit>
void DrawnRectIndex::overlapping(const Rect16& q, Take take, Visit visit) const {
    for (uint32_t slot : loose_) {
        if (take(slot) && overlapsStrictly(q, rects_[slot])) visit(slot);
    }
    if (columns_ == 0) return;
    // The query's cover, clipped to the table: entries outside it are loose.
    const int32_t x0 = q.left < q.right ? q.left + 32768 : q.right + 32768;
    const int32_t x1 = q.left < q.right ? q.right - 1 + 32768 : q.right + 32768;
    const int32_t y0 = q.top < q.bottom ? q.top + 32768 : q.bottom + 32768;
    const int32_t y1 = q.top < q.bottom ? q.bottom - 1 + 32768 : q.bottom + 32768;
    const int32_t c0 = std::max((x0 >> shift_) - column0_, 0), c1 = std::min((x1 >> shift_) - column0_, columns_ - 1);
    const int32_t r0 = std::max((y0 >> shift_) - row0_, 0), r1 = std::min((y1 >> shift_) - row0_, rows_ - 1);
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c)
            for (const Entry& e : cells_[size_t(r) * size_t(columns_) + size_t(c)]) {
                if (take(e.slot) && overlapsStrictly(q, e.rect)) visit(e.slot);
            }
}
