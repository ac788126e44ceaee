// Keyboard state, tick count and the calls that must simply not fail.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "platform/win32.h"

TEST(Keyboard, StateTableRoundTripsAndGetKeyStateReadsIt) {
    BYTE state[256];
    // The nonzero fill ensures that the zeros checked below were written by the call.
    std::memset(state, 0x5A, sizeof state);
    ASSERT_TRUE(GetKeyboardState(state));
    for (int vk = 0; vk < 256; ++vk) ASSERT_EQ(state[vk], 0) << vk;  // nothing pressed

    state[VK_SPACE] = 0x80;
    state['A'] = 0x81;
    state[VK_CAPITAL] = 0x01;
    ASSERT_TRUE(SetKeyboardState(state));
    BYTE back[256];
    ASSERT_TRUE(GetKeyboardState(back));
    EXPECT_EQ(back[VK_SPACE], 0x80);
    EXPECT_EQ(back['A'], 0x81);
    // The state byte is sign-extended to 16 bits: 0x80 (down) becomes 0xFF80, and 0x81 (down and
    // toggled) becomes 0xFF81.
    EXPECT_EQ(uint16_t(GetKeyState(VK_SPACE)), 0xFF80);
    EXPECT_EQ(uint16_t(GetKeyState('A')), 0xFF81);
    EXPECT_EQ(uint16_t(GetKeyState(VK_CAPITAL)), 0x0001);
    EXPECT_EQ(GetKeyState(VK_LEFT), 0);
    // Key codes outside 0..255 read as 0.
    EXPECT_EQ(GetKeyState(-1), 0);
    EXPECT_EQ(GetKeyState(300), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_SPACE), 0);  // the table is not the async state

    // The table outlives this test, and the test itself starts by expecting zeros, so it is
    // cleared again.
    std::memset(state, 0, sizeof state);
    SetKeyboardState(state);
}

TEST(Keyboard, NothingIsDownAsynchronously) {
    for (int vk : {VK_LBUTTON, VK_RBUTTON, VK_SPACE, VK_LEFT, int('A'), VK_ESCAPE})
        EXPECT_EQ(GetAsyncKeyState(vk), 0) << vk;
}

TEST(TickCount, AdvancesInMillisecondsAndElapsedSurvivesTheWrap) {
    DWORD start = GetTickCount();
    Sleep(40);
    DWORD elapsed = GetTickCount() - start;
    // The bound is below 40 because the tick count moves in coarse steps.
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 2000u);
    // Elapsed time is the unsigned 32-bit difference, right across 2^32.
    DWORD before = 0xFFFFFFF0, after = 0x10;
    // 16 ticks up to 2^32 and 16 beyond it make 32.
    EXPECT_EQ(DWORD(after - before), 32u);
}

TEST(Sleep, WaitsAtLeastRoughlyTheTimeAsked) {
    auto t0 = std::chrono::steady_clock::now();
    Sleep(10);
    auto ms = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    // Despite its name, ms holds microseconds, so 9000 means 9 of the 10 milliseconds asked for.
    EXPECT_GE(ms, 9000);
    Sleep(0);
}

TEST(DebugOutput, AnyTextIncludingNullReturnsNormally) {
    OutputDebugStringA("platform test\n");
    OutputDebugStringA("");
    OutputDebugStringA(nullptr);
    // Getting this far is the whole check.
    SUCCEED();
}
