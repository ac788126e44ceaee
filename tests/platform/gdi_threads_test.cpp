// GDI calls from several threads at once against the same work on one thread alone.
//
// Each thread makes, draws into, reads and frees objects of its own while the others do the
// same, and must see exactly what the same work gives on one thread alone; no object is
// left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/gdi_fixture.h"
#if !defined(_WIN32)
#include "platform/soft/controls/softwin.h"
#endif

using namespace platform_test;

namespace {

// One round of a thread's work: a masked draw and a copy onto a frame of its own, then
// every pixel read back; the pixels depend on the seed only.
std::vector<uint32_t> round(uint32_t seed) {
    constexpr int kW = 23, kH = 9;
    TestBitmap frame(seed % 2 ? Depth::Rgb24 : Depth::Argb32, kW, kH);
    TestBitmap colour(Depth::Argb32, 12, 6);
    TestBitmap copy(Depth::Rgb24, kW, kH);
    std::vector<int> shape;
    for (int i = 0; i < 12 * 6; ++i) shape.push_back(int(noise(i, 0, seed) >> 31));
    TestBitmap mask = TestBitmap::mono(12, 6, shape);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) frame.setRaw(x, y, noise(x, y, seed) & 0xFFFFFF);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) colour.setRaw(x, y, noise(x, y, seed + 1) & 0xFFFFFF);
    const int x = int(seed % 13) - 2, y = int(seed / 13 % 5) - 1;
    BitBlt(frame.dc(), x, y, 12, 6, mask.dc(), 0, 0, SRCAND);
    BitBlt(frame.dc(), x, y, 12, 6, colour.dc(), 0, 0, SRCPAINT);
    BitBlt(copy.dc(), 1, 1, kW - 2, kH - 2, frame.dc(), 0, 0, SRCCOPY);
    std::vector<uint32_t> pixels = contents(frame);
    for (int py = 0; py < kH; ++py)
        for (int px = 0; px < kW; ++px) pixels.push_back(GetPixel(copy.dc(), px, py));
    return pixels;
}

}  // namespace

TEST(GdiThreads, EachThreadSeesItsOwnWorkAsIfItRanAlone) {
    constexpr int kThreads = 4, kRounds = 60;
#if !defined(_WIN32)
    const int dcs = SoftLiveDCs(), bitmaps = SoftLiveBitmaps();
#endif
    std::vector<std::vector<uint32_t>> expected;
    for (int t = 0; t <= kThreads; ++t) expected.push_back(round(uint32_t(1000 * t + 7)));

    std::vector<int> mismatches(kThreads + 1, 0);
    auto work = [&](int t) {
        for (int r = 0; r < kRounds; ++r)
            if (round(uint32_t(1000 * t + 7)) != expected[size_t(t)]) ++mismatches[size_t(t)];
    };
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) threads.emplace_back(work, t);
    work(0);  // the thread that made the first objects, beside the others
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(kThreads + 1, 0));
#if !defined(_WIN32)
    EXPECT_EQ(SoftLiveDCs(), dcs);
    EXPECT_EQ(SoftLiveBitmaps(), bitmaps);
#endif
}
