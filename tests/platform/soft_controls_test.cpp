// The software platform's own controls. Native only: the real system has none of them.
//
// Manual clock, async keys, debugger output sink, live-object counts, fault injection and
// the reference blits.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi_fixture.h"
#include "platform/reference_twin.h"
#include "platform/soft/controls/softwin.h"

using namespace platform_test;

namespace {

struct ManualClock {
    ManualClock() { SoftSetManualClock(1); }
    ~ManualClock() {
        SoftSetTickHook(nullptr, nullptr);
        SoftSetManualClock(0);
    }
};

}  // namespace

TEST(ManualClock, SetAndAdvanceWrapModulo2To32) {
    ManualClock clock;
    SoftSetTickCount(0xFFFFFFF0);
    DWORD start = GetTickCount();
    EXPECT_EQ(start, 0xFFFFFFF0u);
    SoftAdvanceTickCount(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_EQ(GetTickCount() - start, 32u);
    Sleep(5);
    EXPECT_EQ(GetTickCount(), 0x10u);  // only the test moves it
}

TEST(ManualClock, HookRunsAfterEachReadSoTimePassesAsALoopPolls) {
    ManualClock clock;
    SoftSetTickCount(100);
    int calls = 0;
    SoftSetTickHook(
        [](void* context) {
            ++*static_cast<int*>(context);
            SoftAdvanceTickCount(16);
        },
        &calls);
    EXPECT_EQ(GetTickCount(), 100u);
    EXPECT_EQ(GetTickCount(), 116u);
    EXPECT_EQ(GetTickCount(), 132u);
    EXPECT_EQ(calls, 3);
    SoftSetTickHook(nullptr, nullptr);
    EXPECT_EQ(GetTickCount(), 148u);
    EXPECT_EQ(calls, 3);
}

TEST(ManualClock, RealClockAgainWhenSwitchedOff) {
    {
        ManualClock clock;
        SoftSetTickCount(5);
    }
    DWORD start = GetTickCount();
    Sleep(20);
    EXPECT_GE(GetTickCount() - start, 15u);
}

TEST(AsyncKeys, ReportWhatTheControlSays) {
    SoftSetAsyncKeyDown(VK_LBUTTON, 1);
    SoftSetAsyncKeyDown('A', 1);
    EXPECT_EQ(uint16_t(GetAsyncKeyState(VK_LBUTTON)), 0x8000);
    EXPECT_EQ(uint16_t(GetAsyncKeyState('A')), 0x8000);
    EXPECT_EQ(GetKeyState('A'), 0);  // the keyboard table is separate
    SoftSetAsyncKeyDown(VK_LBUTTON, 0);
    SoftSetAsyncKeyDown('A', 0);
    SoftSetAsyncKeyDown(-5, 1);
    SoftSetAsyncKeyDown(999, 1);
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
    EXPECT_EQ(GetAsyncKeyState(999), 0);
}

TEST(DebugOutputSink, ReceivesEachTextUntilRemoved) {
    std::vector<std::string> seen;
    SoftSetDebugOutputSink(
        [](const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); },
        &seen);
    OutputDebugStringA("srcDC is nil");
    OutputDebugStringA(nullptr);
    OutputDebugStringA("g is nil\n");
    SoftSetDebugOutputSink(nullptr, nullptr);
    OutputDebugStringA("discarded");
    EXPECT_EQ(seen, (std::vector<std::string>{"srcDC is nil", "g is nil\n"}));
}

TEST(LiveObjects, CountDCsAndBitmapsButNotTheStockBitmap) {
    const int dcs = SoftLiveDCs(), bitmaps = SoftLiveBitmaps();
    HBITMAP stock = CreateBitmap(0, 0, 1, 1, nullptr);
    EXPECT_EQ(SoftLiveBitmaps(), bitmaps);
    DeleteObject(stock);
    {
        TestBitmap a(Depth::Argb32, 4, 4), b(Depth::Mono, 4, 4);
        EXPECT_EQ(SoftLiveDCs(), dcs + 2);
        EXPECT_EQ(SoftLiveBitmaps(), bitmaps + 2);
        DeleteObject(a.bitmap());  // selected: deferred, still live
        EXPECT_EQ(SoftLiveBitmaps(), bitmaps + 2);
    }
    EXPECT_EQ(SoftLiveDCs(), dcs);
    EXPECT_EQ(SoftLiveBitmaps(), bitmaps);
}

TEST(FaultInjection, TheNthCallFailsAsTheRealOneReportsFailure) {
    struct Point {
        const char* name;
        bool (*call)();  // true when the call succeeded
    } points[] = {
        {"CreateDIBSection",
         [] {
             TestBitmap b(Depth::Rgb24, 2, 2);
             return b.bitmap() != nullptr && b.bits() != nullptr;
         }},
        {"CreateBitmap",
         [] {
             HBITMAP bmp = CreateBitmap(2, 2, 1, 1, nullptr);
             DeleteObject(bmp);
             return bmp != nullptr;
         }},
        {"CreateCompatibleDC",
         [] {
             HDC dc = CreateCompatibleDC(nullptr);
             DeleteDC(dc);
             return dc != nullptr;
         }},
        {"SelectObject",
         [] {
             HDC dc = CreateCompatibleDC(nullptr);
             HBITMAP bmp = CreateBitmap(2, 2, 1, 1, nullptr);
             HGDIOBJ old = SelectObject(dc, bmp);
             DeleteDC(dc);  // deselects bmp
             DeleteObject(bmp);
             return old != nullptr;
         }},
        {"GetKeyboardState",
         [] {
             BYTE state[256];
             return GetKeyboardState(state) != 0;
         }},
    };
    for (const Point& p : points) {
        SoftFailCall(p.name, 2);
        EXPECT_TRUE(p.call()) << p.name;
        EXPECT_FALSE(p.call()) << p.name;
        EXPECT_TRUE(p.call()) << p.name;
        SoftFailCall(p.name, 1);
        SoftFailCall(p.name, 0);  // cleared
        EXPECT_TRUE(p.call()) << p.name;
    }
    SoftFailCall("NoSuchFunction", 1);
    SoftFailCall(nullptr, 1);
}

TEST(FaultInjection, AFailedSelectLeavesTheSelectionAlone) {
    TestBitmap a(Depth::Argb32, 2, 2);
    HBITMAP other = CreateBitmap(2, 2, 1, 1, nullptr);
    SoftFailCall("SelectObject", 1);
    EXPECT_EQ(SelectObject(a.dc(), other), nullptr);
    a.setRaw(1, 1, 0x00FF0000);
    EXPECT_EQ(GetPixel(a.dc(), 1, 1), 0x0000FFu);  // still a's bitmap
    DeleteObject(other);
}

TEST(FaultInjection, AFailedDibSectionSetsBitsNull) {
    SoftFailCall("CreateDIBSection", 1);
    TestBitmap b(Depth::Argb32, 2, 2);
    EXPECT_EQ(b.bitmap(), nullptr);
    EXPECT_EQ(b.bits(), nullptr);
}

// The shared 1x1 bitmap that a new DC holds is made by the first call that needs it. When
// its memory cannot be had, that call fails as the system reports failure (a null handle),
// and a later one makes it. Run in a fresh process of its own: the bitmap is made once
// per process, and an earlier case has made it.
namespace {

int stockBitmapUnderMemoryShortage() {
    SoftFailCall("BitmapMemory", 1);
    if (CreateCompatibleDC(nullptr) != nullptr) return 1;
    if (SoftFaultPending("BitmapMemory") != 0) return 2;
    SoftFailCall("BitmapMemory", 1);
    if (CreateBitmap(0, 0, 1, 1, nullptr) != nullptr) return 3;
    HBITMAP bmp = CreateBitmap(4, 4, 1, 1, nullptr);
    if (!bmp || SoftLiveBitmaps() != 1) return 4;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return 5;
    HGDIOBJ stock = SelectObject(dc, bmp);
    if (!stock || stock != CreateBitmap(0, 0, 1, 1, nullptr)) return 6;
    if (SelectObject(dc, stock) != bmp || !DeleteDC(dc) || !DeleteObject(bmp)) return 7;
    return SoftLiveDCs() == 0 && SoftLiveBitmaps() == 0 ? 0 : 8;
}

}  // namespace

TEST(FaultInjection, AStockBitmapWithoutMemoryFailsTheCallThatNeedsItUntilMade) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, the stock not yet made
    EXPECT_EXIT(std::exit(stockBitmapUnderMemoryShortage()), ::testing::ExitedWithCode(0), "");
}

// The reference blits run every call on its own and at once: a mask's AND is in the DIB's
// memory when BitBlt returns. The fast paths hold that AND back for the paint that may
// follow, so memory shows it only after GdiFlush or a call that reads the pixels.
namespace {

// Whether a mask's AND onto 24 bits is in memory before any flush; then it must be there
// after GdiFlush (or, with readPixel, after a GetPixel).
bool maskAndInMemoryAtOnce(bool readPixel = false) {
    TestBitmap dst(Depth::Rgb24, 8, 1);
    dst.fill(0x123456);
    TestBitmap mask = TestBitmap::mono(8, 1, {0, 0, 0, 0, 1, 1, 1, 1});
    uint8_t* first = dst.bits();  // pixel 0, opaque in the mask: the AND clears it
    EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 8, 1, mask.dc(), 0, 0, SRCAND));
    const bool atOnce = first[0] == 0;
    if (readPixel) EXPECT_EQ(GetPixel(dst.dc(), 7, 0), 0x563412u);
    else GdiFlush();
    EXPECT_EQ(first[0], 0) << (readPixel ? "after a pixel read" : "after GdiFlush");
    return atOnce;
}

}  // namespace

TEST(ReferenceBlits, RunEachBlitAtOnceWhereTheFastPathsHoldAMasksAnd) {
    for (bool reference : {true, false}) {
        SCOPED_TRACE(reference ? "reference blits" : "fast paths");
        ReferenceBlits mode(reference);
        EXPECT_EQ(maskAndInMemoryAtOnce(), reference);
        EXPECT_EQ(maskAndInMemoryAtOnce(true), reference);
    }
}

TEST(ReferenceBlits, AModeGivesBackTheModeBeforeItWhenDropped) {
    EXPECT_FALSE(maskAndInMemoryAtOnce()) << "the fast paths by default";
    {
        ReferenceBlits outer(true);
        {
            ReferenceBlits inner(false);
            EXPECT_FALSE(maskAndInMemoryAtOnce());
        }
        EXPECT_TRUE(maskAndInMemoryAtOnce()) << "the outer mode again";
    }
    EXPECT_FALSE(maskAndInMemoryAtOnce());
}

#endif
