// PointerArray's growth and shrink rules, step by step.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "module/surface/pointer_array.h"

namespace {

// One leg of a scripted run. Legs run in sequence on one array, so the expected capacity depends
// on the legs before it, not on the count alone: with step 64, a count of 64 has capacity 64 on
// the way up but 192 on the way down.
struct Step {
    int appendsTo;     // append until Count reaches this (or -N: remove until Count is N)
    uint32_t capacity;  // expected Capacity afterwards
};

struct Case {
    uint32_t growthStep;
    std::vector<Step> steps;
};

// Removal takes slot 0 each time, so each remaining pointer has to move down. A failed ASSERT_TRUE
// returns from this helper only; the caller carries on to its own checks.
void runTo(PointerArray& a, int target, std::vector<int>& values) {
    static int counter = 0;
    if (target >= 0) {
        while (a.Count < uint32_t(target)) {
            values.push_back(++counter);
            ASSERT_TRUE(a.Append(&values.back()));
        }
    } else {
        while (a.Count > uint32_t(-target)) a.RemoveAt(0);
    }
}

TEST(PointerArray, GrowsAndShrinksByItsStep) {
    const std::vector<Case> cases = {
        // The sprite list: 64, 128, 192; never below 64; 192 -> 64 at 63 items.
        {64, {{1, 64}, {64, 64}, {65, 128}, {129, 192}, {-128, 192}, {-64, 192}, {-63, 64}, {-0, 64}}},
        // The image cache: 16, 32, 48; 48 -> 16 at 15 items.
        {16, {{1, 16}, {17, 32}, {33, 48}, {-16, 48}, {-15, 16}, {-0, 16}}},
        // Step 0 doubles from 16; shrinks to (Count / 16 + 1) * 16 past 2 x Count free slots.
        {0, {{1, 16}, {17, 32}, {33, 64}, {65, 128}, {-43, 128}, {-42, 48}, {-16, 48}, {-15, 16}, {-0, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.growthStep);
        PointerArray a{c.growthStep, nullptr, 0, 0};
        std::vector<int> values;
        // The array holds addresses of these elements, so the vector must not reallocate while it
        // grows.
        values.reserve(1024);
        for (const Step& step : c.steps) {
            runTo(a, step.appendsTo, values);
            // Shrinking waits until the free slots exceed a limit. With step 64 and capacity 192,
            // 64 items leave 128 free, which is not above 2 x 64; 63 items leave 129, so capacity
            // becomes (63 / 64 + 1) * 64 = 64.
            EXPECT_EQ(a.Capacity, step.capacity) << "at count " << a.Count;
            EXPECT_LE(a.Count, a.Capacity);
        }
        a.Release();
        EXPECT_EQ(a.Items, nullptr);
        EXPECT_EQ(a.Count, 0u);
        EXPECT_EQ(a.Capacity, 0u);
        EXPECT_EQ(a.GrowthStep, c.growthStep);
    }
}

TEST(PointerArray, RemoveKeepsTheOrderOfTheRest) {
    PointerArray a{0, nullptr, 0, 0};
    int v[5] = {0, 1, 2, 3, 4};
    for (int& x : v) a.Append(&x);
    a.RemoveAt(1);
    // Index 2 now means v[3], because the first removal moved v[2] to slot 1.
    a.RemoveAt(2);
    ASSERT_EQ(a.Count, 3u);
    EXPECT_EQ(a.At(0), &v[0]);
    EXPECT_EQ(a.At(1), &v[2]);
    EXPECT_EQ(a.At(2), &v[4]);
    a.Release();
}

TEST(PointerArray, ResizeKeepsThePrefixAndTruncatesTheCount) {
    PointerArray a{16, nullptr, 0, 0};
    int v[20];
    for (int& x : v) a.Append(&x);
    ASSERT_EQ(a.Capacity, 32u);
    EXPECT_TRUE(a.Resize(32));  // same capacity: nothing happens
    EXPECT_TRUE(a.Resize(8));
    EXPECT_EQ(a.Capacity, 8u);
    EXPECT_EQ(a.Count, 8u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(a.At(i), &v[i]);
    a.Release();
}

// Random appends, removals anywhere (both ends most often), resizes and releases against a
// plain model of the rules: after every step the same slots in the same order, the same
// count and the capacity the rules give.
TEST(PointerArray, EveryStepAgreesWithAPlainModelOfTheRules) {
    // The fixed seed makes a failing step number reproducible.
    std::mt19937 random(16);
    std::vector<int> values(64);
    for (uint32_t growthStep : {0u, 16u, 64u}) {
        SCOPED_TRACE(growthStep);
        PointerArray a{growthStep, nullptr, 0, 0};
        std::vector<void*> slots;
        uint32_t capacity = 0;
        // The model's Resize: a capacity below the count drops the slots at the end.
        auto resized = [&](uint32_t n) {
            capacity = n;
            if (slots.size() > n) slots.resize(n);
        };
        for (int step = 0; step < 20000; ++step) {
            const int op = int(random() % 100);
            // An empty array always gets an append, so the removal branch never computes count - 1
            // or a remainder from a count of zero.
            if (op < 50 || slots.empty()) {
                void* p = &values[random() % values.size()];
                while (slots.size() >= capacity) {
                    uint32_t grow = growthStep != 0 ? growthStep : capacity;
                    // Growth adds to the current capacity without rounding: after a resize to 5,
                    // steps 0 and 16 both give 21.
                    resized(capacity + (grow < 16 ? 16 : grow));
                }
                slots.push_back(p);
                ASSERT_TRUE(a.Append(p));
            } else if (op < 97) {
                const uint32_t count = uint32_t(slots.size());
                const uint32_t i = op < 70 ? 0 : op < 90 ? count - 1 : uint32_t(random() % count);
                slots.erase(slots.begin() + i);
                const uint32_t n = count - 1, slack = capacity - n;
                // Judged on the count after the removal. With step 0 the result can even exceed
                // the old capacity: 1 item left in 5 slots gives 4 > 2, hence 16.
                if (growthStep > 0 ? slack > 2 * growthStep : slack > 2 * n) {
                    resized(growthStep > 0 ? (n / growthStep + 1) * growthStep : (n / 16 + 1) * 16);
                }
                a.RemoveAt(i);
            } else if (op < 99) {
                const uint32_t n = uint32_t(random() % 200);
                resized(n);
                ASSERT_TRUE(a.Resize(n));
            } else {
                slots.clear();
                capacity = 0;
                a.Release();
            }
            ASSERT_EQ(a.Count, slots.size()) << "step " << step;
            ASSERT_EQ(a.Capacity, capacity) << "step " << step;
            for (uint32_t i = 0; i < a.Count; ++i) ASSERT_EQ(a.At(i), slots[i]) << "step " << step << " slot " << i;
        }
        a.Release();
    }
}

}  // namespace
