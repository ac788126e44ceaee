// RectGrid against a plain scan: every query offers what the scan finds.
//
// Random rectangles (empty, wrapped past the 16-bit edges, lying on cell boundaries or
// beside them, some too large to be listed in cells), queries from every slot or past one,
// entries closed between queries: each query offers exactly the open entries past its slot
// whose rectangles overlap its own strictly.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "module/rect16.h"
#include "module/surface/rect_grid.h"

namespace {

// Rectangles of one trial: on or beside the edges of `grain` pixels (a cell size the grid
// may choose), some at the 16-bit edges, some empty or wrapped, some too large for cells
// (where `large` allows).
struct Shapes {
    std::mt19937& random;
    int32_t grain;
    bool large;

    int16_t coordinate() {
        switch (random() % 8) {
            case 0: return int16_t(32767 - int(random() % 40));
            case 1: return int16_t(-32768 + int(random() % 40));
            case 2: return int16_t(int(random() % 600) - 300);
            default: return int16_t(grain * (int(random() % 5) - 2) + int(random() % 3) - 1);
        }
    }
    int32_t extent() {
        switch (random() % 8) {
            case 0: return 0;
            case 1: return -int32_t(random() % 50);
            case 2: return large ? 300 + int32_t(random() % 2000) : 1 + int32_t(random() % 8);
            case 3: return 1 + int32_t(random() % 40);
            default: return grain * int32_t(1 + random() % 2) + int32_t(random() % 3) - 1;
        }
    }
    Rect16 rect() {
        const int16_t x = coordinate(), y = coordinate();
        return rect16(x, y, extent(), extent());
    }
};

std::string describe(const Rect16& r) {
    return "[" + std::to_string(r.left) + ", " + std::to_string(r.right) + ") x [" + std::to_string(r.top) + ", " +
           std::to_string(r.bottom) + ")";
}

TEST(RectGrid, EveryQueryOffersWhatAPlainScanFinds) {
    std::mt19937 random(2026);
    RectGrid grid;  // one grid for every trial, as a surface keeps its own
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const bool withFlags = trial % 2 == 1;
        Shapes shapes{random, 32 << (trial / 2 % 4), trial / 8 % 2 == 1};
        std::map<uint32_t, Rect16> entries;  // by slot
        grid.clear();
        uint32_t slot = 0;
        for (int n = int(random() % 200); n > 0; --n) {
            slot += 1 + uint32_t(random() % 3);
            const Rect16 r = shapes.rect();
            entries[slot] = r;
            grid.add(r, slot);
        }
        std::vector<uint8_t> open(slot + 1, 1);
        if (withFlags) {
            for (auto& [s, r] : entries) open[s] = random() % 4 != 0;
        }
        grid.build(withFlags ? &open : nullptr);

        for (int q = 0; q < 60; ++q) {
            const Rect16 query = shapes.rect();
            const int64_t after = random() % 3 == 0 ? -1 : int64_t(random() % (slot + 2)) - 1;
            SCOPED_TRACE("query " + describe(query) + " after slot " + std::to_string(after));
            std::set<uint32_t> expected;
            for (auto& [s, r] : entries) {
                if (int64_t(s) > after && open[s] && overlapsStrictly(query, r)) expected.insert(s);
            }
            std::set<uint32_t> offered;
            grid.overlapping(query, after, [&](const RectGrid::Entry& e) {
                EXPECT_EQ(describe(e.rect), describe(entries.at(e.slot))) << "slot " << e.slot;
                offered.insert(e.slot);
                return true;
            });
            ASSERT_EQ(offered, expected);

            int calls = 0;
            grid.overlapping(query, after, [&](const RectGrid::Entry& e) {
                ++calls;
                EXPECT_EQ(expected.count(e.slot), 1u) << "slot " << e.slot;
                return false;
            });
            EXPECT_EQ(calls, expected.empty() ? 0 : 1) << "a visit that returns false ends the query";

            if (!withFlags) continue;
            // Close a few open entries, as the marking pass closes those it marks.
            for (auto& [s, r] : entries) {
                if (open[s] && random() % 8 == 0) {
                    open[s] = 0;
                    grid.close({r, s});
                }
            }
            bool anyOpen = false;
            for (auto& [s, r] : entries) anyOpen = anyOpen || open[s];
            ASSERT_EQ(grid.anyOpen(), anyOpen);
        }
    }
}

}  // namespace
