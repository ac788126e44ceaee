// Mono bitmaps, memory DCs, selection, deferred deletion and handle validity.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/gdi_fixture.h"

using namespace platform_test;

TEST(MonoBitmap, RowsAreWordAlignedAndStartBlack) {
    struct Case {
        // A row takes (width + 15) / 16 * 2 bytes: 16 pixels fill one 2-byte word, 17 need a
        // second word and so 4 bytes, and 33 need a third and so 6.
        int width, rowBytes;
    } cases[] = {{1, 2}, {8, 2}, {10, 2}, {16, 2}, {17, 4}, {33, 6}};
    for (const Case& c : cases) {
        HBITMAP bmp = CreateBitmap(c.width, 3, 1, 1, nullptr);
        ASSERT_NE(bmp, nullptr);
        BITMAP bm{};
        ASSERT_EQ(GetObjectA(bmp, sizeof bm, &bm), int(sizeof(BITMAP)));
        EXPECT_EQ(bm.bmWidth, c.width);
        EXPECT_EQ(bm.bmHeight, 3);
        EXPECT_EQ(bm.bmWidthBytes, c.rowBytes) << "w" << c.width;
        EXPECT_EQ(bm.bmPlanes, 1);
        EXPECT_EQ(bm.bmBitsPixel, 1);
        EXPECT_EQ(bm.bmBits, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bmp);
        // No initial bits were passed, so the last of the three rows must read as black right up
        // to its final pixel.
        for (int x = 0; x < c.width; ++x) EXPECT_EQ(GetPixel(dc, x, 2), 0u);
        // The bitmap leaves the DC before it is deleted, because deleting a selected bitmap is
        // only deferred.
        SelectObject(dc, old);
        DeleteDC(dc);
        EXPECT_TRUE(DeleteObject(bmp));
    }
}

TEST(MonoBitmap, InitialBitsAreMsbFirstOneIsWhite) {
    // 17 pixels wide: 4 bytes per row. Row 0: 1000 0001 | 0100 0000 | 1...; row 1: all 0.
    const uint8_t bits[8] = {0x81, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};
    HBITMAP bmp = CreateBitmap(17, 2, 1, 1, bits);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    // Pixel x is bit 0x80 >> (x % 8) of byte x / 8: 0x81 in byte 0 sets 0 and 7, 0x40 in byte 1
    // sets 9, and 0x80 in byte 2 sets 16. Byte 3 only pads the row to a word boundary.
    const int whiteAt[] = {0, 7, 9, 16};
    for (int x = 0; x < 17; ++x) {
        bool white = std::find(std::begin(whiteAt), std::end(whiteAt), x) != std::end(whiteAt);
        EXPECT_EQ(GetPixel(dc, x, 0), white ? 0xFFFFFFu : 0u) << x;
        EXPECT_EQ(GetPixel(dc, x, 1), 0u);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
}

TEST(MonoBitmap, ZeroSizeIsTheSharedStockBitmapEveryDCStartsWith) {
    HBITMAP stock = CreateBitmap(0, 0, 1, 1, nullptr);
    ASSERT_NE(stock, nullptr);
    // One zero extent is enough: the other one is ignored and the same handle comes back, not a
    // new object.
    EXPECT_EQ(CreateBitmap(0, 5, 1, 1, nullptr), stock);
    EXPECT_EQ(CreateBitmap(5, 0, 1, 1, nullptr), stock);
    TestBitmap b(Depth::Argb32, 2, 2);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(dc, b.bitmap()), nullptr);  // b's bitmap belongs to b's DC
    HBITMAP own = CreateBitmap(2, 2, 1, 1, nullptr);
    // Getting the stock bitmap back also shows that the refused selection above left the DC as it
    // was.
    EXPECT_EQ(SelectObject(dc, own), stock);
    // This puts the stock bitmap back, so own is in no DC when it is deleted at the end.
    EXPECT_EQ(SelectObject(dc, stock), own);
    EXPECT_TRUE(DeleteObject(stock));  // a stock object survives deletion
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(stock, sizeof bm, &bm), int(sizeof(BITMAP)));
    // The 0x0 request yields a bitmap that is really one pixel wide.
    EXPECT_EQ(bm.bmWidth, 1);
    DeleteDC(dc);
    DeleteObject(own);
}

TEST(MonoBitmap, NegativeExtentsGiveTheirMagnitude) {
    // One extent is negative at a time, so a sign dropped for only one of the two would show.
    for (auto [w, h] : {std::pair{-3, 2}, std::pair{3, -2}}) {
        HBITMAP bmp = CreateBitmap(w, h, 1, 1, nullptr);
        ASSERT_NE(bmp, nullptr);
        BITMAP bm{};
        GetObjectA(bmp, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, 3);
        EXPECT_EQ(bm.bmHeight, 2);
        DeleteObject(bmp);
    }
}

// An extent above 0x7FFFFFF as given is refused, whatever the size; a negative one counts
// by its magnitude, up to the widest row whose bits (rounded up to a DWORD) count in a
// signed 32-bit int. Any zero extent gives the stock bitmap first.
TEST(MonoBitmap, SidesAboveTheLimitAreRefused) {
    // The negative widths show both rules. -0x8000000 passes although its magnitude is over the
    // limit for positive extents. -0x7FFFFFE0 is already a multiple of 32 bits and fits in a
    // signed int, while -0x7FFFFFE1 rounds up to 0x80000000 and does not. In the last case each
    // side passes alone, but 2^24 bytes per row times about 2^27 rows is refused.
    struct Case {
        int width, height;
        bool made;
    } cases[] = {
        {0x7FFFFFF, 1, true},     {0x8000000, 1, false},  {0x7FFFFFFF, 1, false}, {1, 0x7FFFFFF, true},
        {1, 0x8000000, false},    {16, 0x8000000, false}, {-0x8000000, 1, true},  {-0x7FFFFFE0, 1, true},
        {-0x7FFFFFE1, 1, false},  {0x7FFFFFF, 0x7FFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        HBITMAP bmp = CreateBitmap(c.width, c.height, 1, 1, nullptr);  // 256 MB at most
        ASSERT_EQ(bmp != nullptr, c.made);
        // A refused case has nothing to measure or free, and the assertion above has already
        // confirmed that the null was expected.
        if (!bmp) continue;
        BITMAP bm{};
        ASSERT_EQ(GetObjectA(bmp, sizeof bm, &bm), int(sizeof bm));
        // A negative width is reported as its magnitude. The table has no negative heights, so the
        // height is compared as given.
        EXPECT_EQ(bm.bmWidth, c.width < 0 ? -int64_t(c.width) : c.width);
        EXPECT_EQ(bm.bmHeight, c.height);
        EXPECT_TRUE(DeleteObject(bmp));
    }
    HBITMAP stock = CreateBitmap(0, 0, 1, 1, nullptr);
    EXPECT_EQ(CreateBitmap(0x8000000, 0, 1, 1, nullptr), stock);
    EXPECT_EQ(CreateBitmap(0, 0x8000000, 1, 1, nullptr), stock);
}

TEST(MemoryDC, StartsBlackOnWhiteWithTheStockBitmap) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetTextColor(dc), 0x000000u);
    EXPECT_EQ(GetBkColor(dc), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(dc, 0, 0), 0u);
    // The stock bitmap is a single pixel, so x = 1 is already outside it.
    EXPECT_EQ(GetPixel(dc, 1, 0), CLR_INVALID);
    TestBitmap src(Depth::Argb32, 4, 4);
    // The 4x4 blit is larger than the one-pixel destination; it is clipped and still reports
    // success.
    EXPECT_TRUE(BitBlt(dc, 0, 0, 4, 4, src.dc(), 0, 0, SRCAND));  // black AND stock black: unchanged
    EXPECT_EQ(GetPixel(dc, 0, 0), 0u);
    DeleteDC(dc);
}

TEST(SelectObject, ReturnsThePreviousAndRefusesWhatItCannotSelect) {
    HDC dc = CreateCompatibleDC(nullptr);
    HDC other = CreateCompatibleDC(nullptr);
    HBITMAP a = CreateBitmap(4, 4, 1, 1, nullptr);
    HBITMAP b = CreateBitmap(4, 4, 1, 1, nullptr);
    HGDIOBJ initial = SelectObject(dc, a);
    // A zero-sized CreateBitmap serves as a way to get the stock handle for comparison, so its
    // result needs no deletion.
    EXPECT_EQ(initial, CreateBitmap(0, 0, 1, 1, nullptr));
    EXPECT_EQ(SelectObject(dc, b), a);
    EXPECT_EQ(SelectObject(dc, b), b);          // the same bitmap again
    EXPECT_EQ(SelectObject(other, b), nullptr);  // selected in dc
    EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
    EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(other)), nullptr);  // a DC is no bitmap
    EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(uintptr_t(0x1234567))), nullptr);
    EXPECT_EQ(SelectObject(nullptr, a), nullptr);
    EXPECT_EQ(SelectObject(dc, initial), b);  // the refusals left b selected
    // This works only now that dc has let go of b; the same call was refused above while b was
    // selected there.
    EXPECT_EQ(SelectObject(other, b), initial);
    // b is still selected in this DC. Deleting the DC releases it, so the DeleteObject calls below
    // act on bitmaps that are in no DC.
    DeleteDC(other);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(DeleteObject(b));
}

TEST(DeleteObject, OfASelectedBitmapWaitsUntilItIsDeselected) {
    TestBitmap src(Depth::Argb32, 2, 2);
    src.fill(0x00FFFFFF);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateBitmap(2, 2, 1, 1, nullptr);
    HGDIOBJ initial = SelectObject(dc, bmp);
    EXPECT_TRUE(DeleteObject(bmp));
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(bmp, sizeof bm, &bm), int(sizeof(BITMAP)));  // still usable
    EXPECT_TRUE(BitBlt(dc, 0, 0, 2, 2, src.dc(), 0, 0, SRCCOPY));
    // src keeps its default white background colour. A colour-to-mono blit turns source pixels of
    // that colour into 1, so the white fill reads back as white and proves that the bitmap still
    // accepts drawing.
    EXPECT_EQ(GetPixel(dc, 1, 1), 0xFFFFFFu);
    // Deselecting completes the pending deletion, yet the call still returns the old handle as the
    // previous object.
    EXPECT_EQ(SelectObject(dc, initial), bmp);
    EXPECT_EQ(GetObjectA(bmp, sizeof bm, &bm), 0);  // gone now
    EXPECT_FALSE(DeleteObject(bmp));
    DeleteDC(dc);
}

// Nothing is selected in the bitmap's place here: DeleteDC itself releases it, which completes the
// pending deletion, so the handle is refused straight afterwards.
TEST(DeleteObject, OfASelectedBitmapCompletesWhenItsDCIsDeleted) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateBitmap(2, 2, 1, 1, nullptr);
    SelectObject(dc, bmp);
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_TRUE(DeleteDC(dc));
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(bmp, sizeof bm, &bm), 0);
    EXPECT_FALSE(DeleteObject(bmp));
}

// With no DeleteObject pending, DeleteDC only releases the bitmap. Ownership stays with the
// caller, who must still delete it.
TEST(DeleteDC, LeavesTheSelectedBitmapAliveAndDeletable) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateBitmap(2, 2, 1, 1, nullptr);
    SelectObject(dc, bmp);
    EXPECT_TRUE(DeleteDC(dc));
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(bmp, sizeof bm, &bm), int(sizeof(BITMAP)));
    HDC again = CreateCompatibleDC(nullptr);
    // A bitmap can be in one DC at a time, so this would return null if the deleted DC still
    // counted as its holder.
    EXPECT_NE(SelectObject(again, bmp), nullptr);  // free to be selected elsewhere
    DeleteDC(again);
    EXPECT_TRUE(DeleteObject(bmp));
}

// DeleteObject takes a memory DC too, and deletes it as DeleteDC would: the handle is then
// refused everywhere, also once new DCs are made, and the DC's bitmap leaves it.
TEST(DeleteObject, OfAMemoryDCDeletesTheDCAndLetsItsBitmapGo) {
    HDC plain = CreateCompatibleDC(nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(DeleteObject(plain));
    HDC next = CreateCompatibleDC(nullptr);  // may take the freed place
    EXPECT_FALSE(DeleteDC(plain));
    EXPECT_FALSE(DeleteObject(plain));
    EXPECT_EQ(GetBkColor(plain), CLR_INVALID);
    EXPECT_EQ(GetBkColor(next), 0xFFFFFFu);  // the new DC untouched by the refused calls
    EXPECT_TRUE(DeleteDC(next));

    // The selected bitmap is deselected: free to be selected elsewhere, and deletable.
    HDC holder = CreateCompatibleDC(nullptr);
    HBITMAP kept = CreateBitmap(2, 2, 1, 1, nullptr);
    ASSERT_NE(SelectObject(holder, kept), nullptr);
    EXPECT_TRUE(DeleteObject(holder));
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(kept, sizeof bm, &bm), int(sizeof(BITMAP)));
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_NE(SelectObject(other, kept), nullptr);
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_TRUE(DeleteObject(kept));
    EXPECT_EQ(GetObjectA(kept, sizeof bm, &bm), 0);

    // A bitmap whose deletion waited for its DC goes with it.
    HDC last = CreateCompatibleDC(nullptr);
    HBITMAP doomed = CreateBitmap(2, 2, 1, 1, nullptr);
    SelectObject(last, doomed);
    EXPECT_TRUE(DeleteObject(doomed));
    EXPECT_TRUE(DeleteObject(last));
    EXPECT_EQ(GetObjectA(doomed, sizeof bm, &bm), 0);
    EXPECT_FALSE(DeleteObject(doomed));
}

TEST(Handles, StaleAndBogusHandlesAreRefusedEverywhere) {
    HDC staleDC = CreateCompatibleDC(nullptr);
    DeleteDC(staleDC);
    HBITMAP staleBitmap = CreateBitmap(2, 2, 1, 1, nullptr);
    DeleteObject(staleBitmap);
    TestBitmap live(Depth::Argb32, 2, 2);

    // Four ways to be wrong: null, a freed DC, a number never issued by the calls here, and a
    // handle of another object type.
    const HDC badDCs[] = {nullptr, staleDC, reinterpret_cast<HDC>(uintptr_t(0x7654321)),
                          reinterpret_cast<HDC>(staleBitmap)};
    for (HDC dc : badDCs) {
        EXPECT_FALSE(DeleteDC(dc));
        EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
        EXPECT_EQ(SetBkColor(dc, 0), CLR_INVALID);
        EXPECT_EQ(GetBkColor(dc), CLR_INVALID);
        EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
        EXPECT_EQ(GetTextColor(dc), 0u);  // not CLR_INVALID, unlike GetBkColor
        EXPECT_EQ(SelectObject(dc, live.bitmap()), nullptr);
        // The bad handle is tried as the destination and then as the source, each time with a live
        // DC on the other side, so the refusal can only come from the bad one.
        EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, live.dc(), 0, 0, SRCCOPY));
        EXPECT_FALSE(BitBlt(live.dc(), 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
        RGBQUAD table[4];
        EXPECT_EQ(GetDIBColorTable(dc, 0, 4, table), 0u);
    }
    const HGDIOBJ badObjects[] = {nullptr, staleBitmap, reinterpret_cast<HGDIOBJ>(uintptr_t(0x7654321))};
    for (HGDIOBJ object : badObjects) {
        EXPECT_FALSE(DeleteObject(object));
        BITMAP bm{};
        EXPECT_EQ(GetObjectA(object, sizeof bm, &bm), 0);
    }
    // The same size query on a bitmap returns sizeof(BITMAP), so the zero here comes from the
    // object's type.
    EXPECT_EQ(GetObjectA(live.dc(), 0, nullptr), 0);  // a DC has no bitmap description
}

// Freed handles are issued again only after many more objects have come and gone, and
// then with a new generation: the old value stays refused while its slot serves another.
TEST(Handles, StaleHandlesStayRefusedWhileTheirPlacesServeNewObjects) {
    // These two are freed before the big batches, which puts their places among the oldest to be
    // taken again.
    HDC staleDC = CreateCompatibleDC(nullptr);
    HBITMAP staleBitmap = CreateBitmap(2, 2, 1, 1, nullptr);
    ASSERT_TRUE(DeleteDC(staleDC));
    ASSERT_TRUE(DeleteObject(staleBitmap));
    // Enough freed objects that the oldest places are taken again.
    std::vector<HDC> dcs;
    std::vector<HBITMAP> bitmaps;
    // The whole batch is kept alive together, so it takes 3000 distinct handles before any is
    // freed.
    for (int i = 0; i < 1500; ++i) {
        dcs.push_back(CreateCompatibleDC(nullptr));
        bitmaps.push_back(CreateBitmap(2, 2, 1, 1, nullptr));
    }
    for (HDC dc : dcs) ASSERT_TRUE(DeleteDC(dc));
    for (HBITMAP b : bitmaps) ASSERT_TRUE(DeleteObject(b));
    dcs.clear();
    bitmaps.clear();
    // The second batch stays alive during the checks below, so that reused places hold live
    // objects when the stale handles are tried.
    for (int i = 0; i < 1500; ++i) {
        dcs.push_back(CreateCompatibleDC(nullptr));
        bitmaps.push_back(CreateBitmap(2, 2, 1, 1, nullptr));
        ASSERT_NE(dcs.back(), nullptr);
        ASSERT_NE(bitmaps.back(), nullptr);
        ASSERT_NE(SelectObject(dcs.back(), bitmaps.back()), nullptr);
    }
    // The stock bitmap is a valid argument, so only the stale DC can cause the refusal.
    EXPECT_EQ(SelectObject(staleDC, CreateBitmap(0, 0, 1, 1, nullptr)), nullptr);
    EXPECT_EQ(GetBkColor(staleDC), CLR_INVALID);
    EXPECT_FALSE(DeleteDC(staleDC));
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(staleBitmap, sizeof bm, &bm), 0);
    EXPECT_FALSE(DeleteObject(staleBitmap));
    EXPECT_EQ(SelectObject(dcs.front(), staleBitmap), nullptr);
    // The live objects were not touched by the refused calls.
    for (size_t i = 0; i < dcs.size(); ++i) {
        ASSERT_EQ(GetPixel(dcs[i], 1, 1), 0u) << i;
        // The DC goes first: its bitmap is still selected, and deleting the bitmap before that
        // would only be deferred.
        ASSERT_TRUE(DeleteDC(dcs[i]));
        ASSERT_TRUE(DeleteObject(bitmaps[i]));
    }
}

// A place in the handle table serves object after object for as long as a program runs:
// more than two thousand objects in turn through each of 1,100 places, every handle
// issued works (and, on our platform, stays below 2^31; the real system's handles may
// lie above).
TEST(Handles, EveryHandleWorksThroughThousandsOfReusesOfItsPlace) {
    std::vector<HDC> freed;
    for (int i = 0; i < 1100; ++i) freed.push_back(CreateCompatibleDC(nullptr));
    for (HDC dc : freed) ASSERT_TRUE(DeleteDC(dc));
    for (int i = 0; i < 1100 * 2100; ++i) {
        HDC dc = CreateCompatibleDC(nullptr);
        ASSERT_NE(dc, nullptr) << i;
#if !defined(_WIN32)
        ASSERT_LT(uintptr_t(dc), uintptr_t(1) << 31) << i;
#endif
        ASSERT_EQ(GetBkColor(dc), 0xFFFFFFu) << i;
        ASSERT_TRUE(DeleteDC(dc)) << i;
    }
}

TEST(GetObject, BitmapSizeQueryAndShortBuffer) {
    TestBitmap b(Depth::Rgb24, 3, 2);
    // A null buffer asks for the size needed, which is returned without copying.
    EXPECT_EQ(GetObjectA(b.bitmap(), 0, nullptr), int(sizeof(BITMAP)));
    char small[10];
    // Ten bytes cannot hold a BITMAP; the call gives 0 rather than a partial copy.
    EXPECT_EQ(GetObjectA(b.bitmap(), sizeof small, small), 0);
}

TEST(DcColours, StoredAsGivenAndPreviousReturned) {
    HDC dc = CreateCompatibleDC(nullptr);
    // DIBINDEX(255) is 0x10FF0000 | 255, and the getter returns that value with its high byte
    // intact, not a colour looked up from it. Each setter returns the value stored by the one
    // before.
    EXPECT_EQ(SetBkColor(dc, DIBINDEX(255)), 0xFFFFFFu);
    EXPECT_EQ(GetBkColor(dc), 0x10FF00FFu);
    EXPECT_EQ(SetBkColor(dc, 0xFF000000), 0x10FF00FFu);
    EXPECT_EQ(GetBkColor(dc), 0xFF000000u);
    EXPECT_EQ(SetTextColor(dc, PALETTEINDEX(7)), 0u);
    EXPECT_EQ(GetTextColor(dc), 0x01000007u);
    EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), 0x01000007u);
    EXPECT_EQ(GetTextColor(dc), 0x030201u);
    DeleteDC(dc);
    EXPECT_TRUE(GdiFlush());
}
