// Pictures: 32-bit pixels with a DC of their own, the graphics that lend it, and drawing them.
//
// Graphics lend that DC; the description reports the size; drawPicturePrimitive copies through the platform's BitBlt, so the
// destination's format converts exactly as GDI does.
#include <cstring>

#include "tests/host/host_fixture.h"
#include "tests/host/test_dib.h"

namespace {

using NewPictureFn = HostRef(MIRQ_CDECL*)(int32_t, int32_t, int32_t);
using GraphicsFn = HostRef(MIRQ_CDECL*)(HostRef);
using GraphicsDCFn = HDC(MIRQ_CDECL*)(HostRef);
using LockDescriptionFn = void(MIRQ_CDECL*)(HostRef, PictureDescription*);
using UnlockDescriptionFn = void(MIRQ_CDECL*)(HostRef);
using DrawFn = void(MIRQ_CDECL*)(HDC, HostRef, const HostRect*, int32_t);
using LockFn = void(MIRQ_CDECL*)(HostRef);

// Checks pictures from creation to drawing, through the services a module would call and through
// the host's direct view of the pixels. A picture is made, its DC is lent out by a graphics object
// or its size is reported in a description, and its pixels are copied into a TestDib whose raw
// values are then read back. References tie these together: graphics hold their picture, and a
// picture made by the service starts with a module lock. Bad arguments must leave targets and lock
// counts unchanged.
class Pictures : public FakeModuleTest {
protected:
    // Takes the rectangle by value so that callers can pass a temporary, since the service wants a
    // pointer. HostRect is filled in the order top, left, bottom, right.
    void draw(HDC dc, HostRef picture, HostRect target) {
        fake::service<DrawFn>("drawPicturePrimitive")(dc, picture, &target, 0);
    }
};

TEST_F(Pictures, NewPictureServiceGivesTheModuleAWhitePictureAndRemembersTheDepthAsked) {
    HostRef picture = fake::service<NewPictureFn>("newPicture")(64, 48, 16);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(host().kind(picture), host::ObjectKind::Picture);
    EXPECT_EQ(host().refCount(picture), 1);
    EXPECT_EQ(host().moduleLocks(picture), 1) << "the module's reference";
    EXPECT_EQ(host().pictureWidth(picture), 64);
    EXPECT_EQ(host().pictureHeight(picture), 48);
    EXPECT_EQ(host().pictureDepthAsked(picture), 16);
    const uint32_t* bits = host().pictureBits(picture);
    EXPECT_EQ(bits[0], 0x00FFFFFFu);
    // Index 3071 is the last pixel, so the rows follow each other without padding. The GetPixel
    // check reads the same pixel as (63, 47) through the DC.
    EXPECT_EQ(bits[64 * 48 - 1], 0x00FFFFFFu);
    EXPECT_EQ(GetPixel(host().pictureDC(picture), 63, 47), RGB(255, 255, 255)) << "its bitmap stays selected";
    // The module's reference is the only one, so this single unlock frees the picture.
    fake::service<LockFn>("MIRQUnlockObject")(picture);
    EXPECT_FALSE(host().alive(picture));

    // Made by the host directly: the depth asked defaults to 32 and no module lock is counted,
    // unlike the service's picture above.
    HostRef own = host().newPicture(3, 2, 0xFF123456);
    EXPECT_EQ(host().pictureDepthAsked(own), 32);
    // Index 5 is 1 * 3 + 2, the last pixel of the 3 x 2 picture.
    EXPECT_EQ(host().pictureBits(own)[5], 0x00123456u) << "the alpha byte is 00";
    EXPECT_EQ(host().moduleLocks(own), 0);
    host().unlock(own);

    // Zero and negative sides are refused on either axis. The last pair asks for 2^40 pixels, a
    // product that does not fit in 32 bits, so the size has to be rejected and not wrapped to
    // something small. Both routes return nullptr here, and the host's own call does not throw.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {5, -64}, {1 << 20, 1 << 20}}) {
        EXPECT_EQ(fake::service<NewPictureFn>("newPicture")(w, h, 32), nullptr) << w << " x " << h;
        EXPECT_EQ(host().newPicture(w, h), nullptr);
    }
}

TEST_F(Pictures, DescriptionHasTheSizeAtBytesEightAndTwelveAndNothingElseIsWritten) {
    HostRef picture = host().newPicture(17, 5);
    unsigned char bytes[sizeof(PictureDescription)];
    // A pattern other than zero, so that even a stray write of 0 outside the two size fields shows
    // up.
    std::memset(bytes, 0xA5, sizeof bytes);
    auto* description = reinterpret_cast<PictureDescription*>(bytes);
    fake::service<LockDescriptionFn>("lockPictureDescription")(picture, description);
    int32_t width, height;
    std::memcpy(&width, bytes + 8, 4);
    std::memcpy(&height, bytes + 12, 4);
    EXPECT_EQ(width, 17);
    EXPECT_EQ(height, 5);
    for (size_t i = 0; i < sizeof bytes; ++i) {
        // Bytes 8 to 15 hold the two 4-byte sizes; all others must still carry the fill.
        if (i < 8 || i >= 16) {
            EXPECT_EQ(bytes[i], 0xA5) << "byte " << i;
        }
    }
    EXPECT_EQ(host().pictureDescriptionLocks(picture), 1);
    fake::service<UnlockDescriptionFn>("unlockPictureDescription")(picture);
    fake::service<UnlockDescriptionFn>("unlockPictureDescription")(picture);
    EXPECT_EQ(host().pictureDescriptionLocks(picture), 0) << "an extra unlock is ignored";

    PictureDescription untouched{};
    // With either argument null nothing is written and no lock is counted, so no matching unlock
    // is owed.
    fake::service<LockDescriptionFn>("lockPictureDescription")(nullptr, &untouched);
    fake::service<LockDescriptionFn>("lockPictureDescription")(picture, nullptr);
    EXPECT_EQ(untouched.width, 0);
    EXPECT_EQ(host().pictureDescriptionLocks(picture), 0);
    host().unlock(picture);
}

TEST_F(Pictures, GraphicsLendThePictureDCAndKeepThePictureAlive) {
    // Black, so the red pixels copied in below stand out from their neighbours.
    HostRef picture = host().newPicture(8, 8, 0x00000000);
    HostRef graphics = fake::service<GraphicsFn>("pluginPictureGraphicsGetter")(picture);
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(host().kind(graphics), host::ObjectKind::Graphics);
    EXPECT_EQ(host().refCount(graphics), 1);
    HDC dc = fake::service<GraphicsDCFn>("MIRQGraphicsDC")(graphics);
    EXPECT_EQ(dc, host().pictureDC(picture));

    // Drawing through the DC lands in the picture's pixels, origin at its top-left.
    HostRef source = host().newPicture(2, 2, 0x00FF0000);
    BitBlt(dc, 3, 4, 2, 2, host().pictureDC(source), 0, 0, SRCCOPY);
    // Row 4, column 3 of a picture 8 wide is index 35. Index 34, just left of the copied block,
    // must stay black.
    EXPECT_EQ(host().pictureBits(picture)[4 * 8 + 3], 0x00FF0000u);
    EXPECT_EQ(host().pictureBits(picture)[4 * 8 + 2], 0x00000000u);

    host().unlock(picture);
    EXPECT_TRUE(host().alive(picture)) << "held by its graphics";
    // Freeing the graphics also drops its hold on the picture, which was the last one, so both go
    // with this one unlock.
    fake::service<LockFn>("MIRQUnlockObject")(graphics);
    EXPECT_FALSE(host().alive(graphics));
    EXPECT_FALSE(host().alive(picture));
    // The getter's reference counts as a module lock, so the service's unlock brings the balance
    // back to 0.
    EXPECT_EQ(host().moduleLockBalance(), 0);
    host().unlock(source);
}

// One colour drawn at one depth; the meaning of expected follows depth, as a palette index, a
// 5-5-5 word or a whole dword.
struct DrawCase {
    int depth;
    uint32_t colour;    // picture pixel 0x00RRGGBB
    uint32_t expected;  // raw destination value
};

TEST_F(Pictures, DrawPicturePrimitiveConvertsAsTheDestinationFormatDoes) {
    // Worked 8-bit case: E6 is 230, and (230 >> 3) * 8 + 4 = 228 lies nearer to 204 than to 255,
    // so level 4 in each channel gives 36 * 4 + 6 * 4 + 4 = 172. Worked 16-bit case: 80 is 128,
    // which shifts down to 16, and 16 in each 5-bit field gives 0x4210.
    const DrawCase cases[] = {
        // 8-bit colour cube: nearest level of (c >> 3) * 8 + 4.
        {8, 0x00FFFFFF, 215}, {8, 0x00FF0000, 180}, {8, 0x00808080, 129}, {8, 0x001A1A1A, 43},
        {8, 0x00000000, 0},   {8, 0x00123456, 8},   {8, 0x00E6E6E6, 172},
        // 16-bit 5-5-5: each channel truncated to 5 bits.
        {16, 0x00FFFFFF, 0x7FFF}, {16, 0x00FF0000, 0x7C00}, {16, 0x00808080, 0x4210}, {16, 0x001A1A1A, 0x0C63},
        {16, 0x000F0F0F, 0x0421},
        // 32-bit: the same dword, alpha 00.
        {32, 0x00FFFFFF, 0x00FFFFFF}, {32, 0x00123456, 0x00123456}, {32, 0x00FEFEFE, 0x00FEFEFE},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << "-bit, colour " << std::hex << c.colour);
        TestDib target(4, 3, c.depth);
        ASSERT_TRUE(target.ok());
        HostRef picture = host().newPicture(2, 2, c.colour);
        // Right and bottom are exclusive: this covers columns 1 and 2 of rows 1 and 2, so (3, 1)
        // is already outside.
        draw(target.dc(), picture, HostRect{1, 1, 3, 3});
        EXPECT_EQ(target.raw(1, 1), c.expected);
        EXPECT_EQ(target.raw(2, 2), c.expected);
        EXPECT_EQ(target.raw(0, 0), 0u) << "outside the rectangle";
        EXPECT_EQ(target.raw(3, 1), 0u);
        host().unlock(picture);
    }
}

TEST_F(Pictures, DrawPicturePrimitiveCopiesAtMostThePictureAndAtMostTheRectangle) {
    TestDib target(8, 8, 32);
    HostRef picture = host().newPicture(3, 2, 0x00112233);
    host().pictureBits(picture)[1] = 0xFF445566;  // alpha set by some earlier blit

    // Top 2, left 1: the rectangle offers 7 x 6 pixels, but only the picture's 3 x 2 may be
    // filled.
    draw(target.dc(), picture, HostRect{2, 1, 8, 8});  // larger than the picture
    int written = 0;
    for (int y = 0; y < 8; ++y) {
        // Counting nonzero values works because the target starts at zero and no pixel of this
        // picture is black.
        for (int x = 0; x < 8; ++x) written += target.raw(x, y) != 0;
    }
    EXPECT_EQ(written, 6) << "no stretching: 3 x 2 pixels at (1, 2)";
    EXPECT_EQ(target.raw(1, 2), 0x00112233u);
    EXPECT_EQ(target.raw(2, 2), 0x00445566u) << "the alpha byte of a picture is 00";
    EXPECT_EQ(target.raw(3, 3), 0x00112233u);

    TestDib small(8, 8, 32);
    // Height 1 and width 2, so the copy must stop before the picture's third column and its second
    // row.
    draw(small.dc(), picture, HostRect{0, 0, 1, 2});  // smaller than the picture
    EXPECT_EQ(small.raw(1, 0), 0x00445566u);
    EXPECT_EQ(small.raw(2, 0), 0u);
    EXPECT_EQ(small.raw(0, 1), 0u);

    TestDib empty(4, 4, 32);
    draw(empty.dc(), picture, HostRect{2, 2, 2, 4});  // no height
    draw(empty.dc(), picture, HostRect{3, 3, 1, 1});  // inverted
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(empty.raw(x, y), 0u);
    }
    host().unlock(picture);
}

TEST_F(Pictures, ServicesGivenNilOrTheWrongKindDoNothing) {
    HostRef counter = host().newInstance("Counter");
    HostRef picture = host().newPicture(2, 2);
    TestDib target(2, 2, 32);
    const HostRect all{0, 0, 2, 2};
    fake::service<DrawFn>("drawPicturePrimitive")(target.dc(), nullptr, &all, 0);
    fake::service<DrawFn>("drawPicturePrimitive")(target.dc(), counter, &all, 0);
    fake::service<DrawFn>("drawPicturePrimitive")(target.dc(), picture, nullptr, 0);
    fake::service<DrawFn>("drawPicturePrimitive")(nullptr, picture, &all, 0);
    EXPECT_EQ(target.raw(0, 0), 0u);
    EXPECT_EQ(fake::service<GraphicsFn>("pluginPictureGraphicsGetter")(nullptr), nullptr);
    EXPECT_EQ(fake::service<GraphicsFn>("pluginPictureGraphicsGetter")(counter), nullptr);
    EXPECT_EQ(fake::service<GraphicsDCFn>("MIRQGraphicsDC")(nullptr), nullptr);
    EXPECT_EQ(fake::service<GraphicsDCFn>("MIRQGraphicsDC")(picture), nullptr);
    fake::service<UnlockDescriptionFn>("unlockPictureDescription")(nullptr);
    // The counter and the picture are live objects, yet being passed as the wrong kind counts as
    // stale. Null references, a null rectangle and a null DC add nothing.
    EXPECT_EQ(host().staleReferences(), 3) << "the counter twice and the picture as graphics";
    host().unlock(counter);
    host().unlock(picture);
}

}  // namespace
