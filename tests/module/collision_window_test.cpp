// The pruned collision pass's parts on their own: the window rule that keeps its events
// those of the pairwise pass, and the packed masks' pixel test apart from any sprite.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "module/bitmap/packed_mask.h"
#include "module/collision/mask_overlap.h"
#include "module/collision/pruned_pass.h"

namespace {

// The pairwise order of n members: (n-1, n-2), (n-1, n-3), ..., (n-1, 0), (n-2, n-3), ...
std::vector<std::pair<int32_t, int32_t>> pairwiseOrder(int32_t n) {
    std::vector<std::pair<int32_t, int32_t>> order;
    for (int32_t i = n - 1; i >= 0; --i)
        for (int32_t j = i - 1; j >= 0; --j) order.push_back({i, j});
    return order;
}

// For every event and every later pair to raise (or the end of the pass), the spans hold
// every sprite of the pairs passed over in between, no sprite twice, and no sprite that
// none of those pairs has beyond the two of the event's row.
TEST(CollisionWindow, SpansHoldEverySpriteOfThePairsPassedOverOnce) {
    for (int32_t n = 2; n <= 9; ++n) {
        const auto order = pairwiseOrder(n);
        for (size_t e = 0; e < order.size(); ++e) {
            for (size_t q = e + 1; q <= order.size(); ++q) {
                const auto [ei, ej] = order[e];
                const bool atEnd = q == order.size();
                const int32_t qi = atEnd ? -1 : order[q].first, qj = atEnd ? 0 : order[q].second;
                std::set<int32_t> needed;
                for (size_t k = e + 1; k < q; ++k) needed.insert({order[k].first, order[k].second});
                MemberSpan spans[2];
                const int count = windowSpans(ei, ej, qi, qj, spans);
                ASSERT_GE(count, 1);
                ASSERT_LE(count, 2);
                std::multiset<int32_t> read;
                for (int s = 0; s < count; ++s)
                    for (int32_t k = spans[s].lo; k <= spans[s].hi; ++k) read.insert(k);
                const std::string at = "n " + std::to_string(n) + ", event (" + std::to_string(ei) + ", " +
                                       std::to_string(ej) + "), next (" + std::to_string(qi) + ", " +
                                       std::to_string(qj) + ")";
                for (int32_t k : needed) EXPECT_EQ(read.count(k), 1u) << at << ": sprite " << k;
                for (int32_t k : read) {
                    EXPECT_EQ(read.count(k), 1u) << at << ": sprite " << k << " read twice";
                    EXPECT_TRUE(k >= 0 && k <= ei) << at << ": sprite " << k << " outside the rows passed";
                    if (needed.count(k) == 0) {
                        EXPECT_TRUE(k == ei || k == ei - 1 || k == 0) << at << ": " << k;
                    }
                }
            }
        }
    }
}

PackedMask randomMask(std::mt19937& rng, int32_t w, int32_t h, double density, std::vector<uint8_t>& bits) {
    std::bernoulli_distribution bit(density);
    bits.assign(size_t(w) * h, 0);
    for (auto& b : bits) b = bit(rng);
    return PackedMask::fromBits(w, h, bits);
}

// B placed at (dx, dy) from A's top-left: the answer of a scan of the pixels both cover,
// across word edges, with masks wider than a word, and offsets that leave no overlap.
TEST(CollisionWindow, PackedOverlapAtAnOffsetAnswersAsAPixelScan) {
    std::mt19937 rng(7);
    auto in = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    int meets = 0, apart = 0;
    for (int round = 0; round < 3000; ++round) {
        const int32_t aw = in(1, 150), ah = in(1, 20), bw = in(1, 150), bh = in(1, 20);
        const double density = round % 3 == 0 ? 0.01 : round % 3 == 1 ? 0.2 : 0.9;
        std::vector<uint8_t> abits, bbits;
        const PackedMask a = randomMask(rng, aw, ah, density, abits);
        const PackedMask b = randomMask(rng, bw, bh, density, bbits);
        const int32_t dx = in(-bw - 2, aw + 2), dy = in(-bh - 2, ah + 2);
        bool expected = false;
        for (int32_t y = 0; y < ah && !expected; ++y)
            for (int32_t x = 0; x < aw && !expected; ++x) {
                const int32_t bx = x - dx, by = y - dy;
                expected = abits[size_t(y) * aw + x] && bx >= 0 && bx < bw && by >= 0 && by < bh &&
                           bbits[size_t(by) * bw + bx];
            }
        ASSERT_EQ(packedOverlap(a, b, dx, dy), expected) << "round " << round << " at (" << dx << ", " << dy << ")";
        (expected ? meets : apart) += 1;
    }
    EXPECT_GT(meets, 300);
    EXPECT_GT(apart, 300);
}

}  // namespace
