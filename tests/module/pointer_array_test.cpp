// PointerArray's growth and shrink rules, step by step.
#include <gtest/gtest.h>

#include <vector>

#include "module/surface/pointer_array.h"

namespace {

struct Step {
    int appendsTo;     // append until Count reaches this (or -N: remove until Count is N)
    uint32_t capacity;  // expected Capacity afterwards
};

struct Case {
    uint32_t growthStep;
    std::vector<Step> steps;
};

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
        values.reserve(1024);
        for (const Step& step : c.steps) {
            runTo(a, step.appendsTo, values);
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

}  // namespace
