// DrawnRectIndex against a plain scan: after it is made and after any run of moves, every
// query visits each entry whose drawn rectangle overlaps the query's strictly, and no other.
//
// Rectangles on and beside cell edges, empty and wrapped ones, ones at the 16-bit edges and
// ones too large for cells; moves within the table, out of it (loose) and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "module/rect16.h"
#include "module/sprite/sprite_rects.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/drawn_rect_index.h"
#include "module/surface/pointer_array.h"

namespace {

struct Place {
    int32_t x, y, width, height;
};

Place randomPlace(std::mt19937& random) {
    auto coordinate = [&]() -> int32_t {
        switch (random() % 8) {
            case 0: return 32767 - int32_t(random() % 40);
            case 1: return -32768 + int32_t(random() % 40);
            case 2: return int32_t(random() % 3000) - 1000;
            default: return 32 * (int32_t(random() % 20) - 4) + int32_t(random() % 3) - 1;
        }
    };
    auto extent = [&]() -> int32_t {
        switch (random() % 8) {
            case 0: return 0;
            case 1: return -int32_t(random() % 50);
            case 2: return 300 + int32_t(random() % 2000);
            default: return 1 + int32_t(random() % 70);
        }
    };
    return {coordinate(), coordinate(), extent(), extent()};
}

void placeAt(SpriteState& s, const Place& p) {
    s.DrawnX = p.x, s.DrawnY = p.y, s.DrawnWidth = p.width, s.DrawnHeight = p.height;
}

std::string describe(const Rect16& r) {
    return "[" + std::to_string(r.left) + ", " + std::to_string(r.right) + ") x [" + std::to_string(r.top) + ", " +
           std::to_string(r.bottom) + ")";
}

TEST(DrawnRectIndex, QueriesFindWhatAPlainScanFindsAfterMoves) {
    std::mt19937 random(2027);
    DrawnRectIndex index;  // one index for every trial, as a surface keeps its own
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<SpriteState> sprites(1 + random() % 300);
        PointerArray list{};
        for (SpriteState& s : sprites) {
            placeAt(s, randomPlace(random));
            ASSERT_TRUE(list.Append(&s));
        }
        ASSERT_TRUE(index.rebuild(list));
        ASSERT_EQ(index.order().size(), sprites.size());
        for (int round = 0; round < 40; ++round) {
            const Rect16 query = rect16(randomPlace(random).x, randomPlace(random).y, randomPlace(random).width,
                                        randomPlace(random).height);
            SCOPED_TRACE("round " + std::to_string(round) + ", query " + describe(query));
            std::set<uint32_t> expected, visited;
            for (uint32_t i = 0; i < list.Count; ++i) {
                if (overlapsStrictly(query, drawnRect(list.Item<SpriteState>(i)))) expected.insert(i);
            }
            // take() sees every entry the cells offer; here every other slot is declined.
            const uint32_t declined = uint32_t(random() % 2);
            index.overlapping(
                query, [&](uint32_t slot) { return slot % 2 != declined || round % 3 == 0; },
                [&](uint32_t slot) { visited.insert(slot); });
            std::set<uint32_t> wanted;
            for (uint32_t slot : expected)
                if (slot % 2 != declined || round % 3 == 0) wanted.insert(slot);
            ASSERT_EQ(visited, wanted);
            // A few sprites drawn elsewhere, as an update's drawing moves them.
            for (int m = int(random() % 12); m > 0; --m) {
                const auto slot = uint32_t(random() % list.Count);
                SpriteState& s = sprites[slot];
                if (random() % 2 == 0) {
                    placeAt(s, {s.DrawnX + int32_t(random() % 15) - 7, s.DrawnY + int32_t(random() % 15) - 7,
                                s.DrawnWidth, s.DrawnHeight});
                } else {
                    placeAt(s, randomPlace(random));
                }
                index.move(slot, drawnRect(&s));
            }
        }
        list.Release();
    }
}

}  // namespace
