// Controls on windows: construct then open, paint, close; bounds; drawing into the window.
//
// Bounds in window coordinates as the host's 16-bit rectangle; ctlPosSetter; graphics
// drawing into the window.
#include "tests/host/host_fixture.h"
#include "tests/host/test_dib.h"

namespace {

using GraphicsFn = HostRef(MIRQ_CDECL*)(HostRef);
using GraphicsDCFn = HDC(MIRQ_CDECL*)(HostRef);
using BoundsFn = void(MIRQ_CDECL*)(HostRef, HostRect*);
using PosSetterFn = void(MIRQ_CDECL*)(HostRef, int32_t, int32_t);
using LockFn = void(MIRQ_CDECL*)(HostRef);

// Follows controls through their life on a window: construct, open, paint and close, with the fake
// module's log showing the order of its routines. The window owns one reference to each open
// control, and closing gives it back, so tests that look at a closed control lock it first. Bounds
// go out through one service and are changed through another, in window coordinates. Graphics
// taken from a control draw straight into the window's pixels and hold the control until unlocked.
class Windows : public FakeModuleTest {
protected:
    HostRect boundsOf(HostRef control) {
        // Filled with -1 beforehand, so a call that writes nothing can be told from one that
        // writes zeros.
        HostRect r{-1, -1, -1, -1};
        fake::service<BoundsFn>("GetControlBounds")(control, &r);
        return r;
    }
};

TEST_F(Windows, AWindowIsAFilledPixelBufferWithItsOwnDC) {
    host::Window& w = host().newWindow(5, 4, 0x00102030);
    EXPECT_EQ(w.width(), 5);
    EXPECT_EQ(w.height(), 4);
    EXPECT_EQ(w.pixel(4, 3), 0x00102030u);
    // Reads outside the window give all ones, which cannot be mistaken for a stored pixel because
    // those have a top byte of 00.
    EXPECT_EQ(w.pixel(5, 0), 0xFFFFFFFFu);
    EXPECT_EQ(w.pixel(0, -1), 0xFFFFFFFFu);
    w.fill(0xFFABCDEF);
    // Index 19 is 3 * 5 + 4, the last pixel of the 5 x 4 window.
    EXPECT_EQ(w.bits()[19], 0x00ABCDEFu);
    EXPECT_EQ(GetPixel(w.dc(), 0, 0), RGB(0xAB, 0xCD, 0xEF));
    EXPECT_THROW(host().newWindow(0, 4), host::CallError);
}

TEST_F(Windows, AControlIsConstructedOpenedPaintedAndClosed) {
    host::Window& w = host().newWindow(320, 240);
    HostRef control = host().addControl(w, "Gauge", 10, 20, 256, 192);
    EXPECT_EQ(fake::log(), (std::vector<std::string>{"Gauge.construct", "Gauge.open"}));
    auto* data = reinterpret_cast<fake::GaugeData*>(host().instanceData(control));
    EXPECT_EQ(data->self, control);
    EXPECT_EQ(host().kind(control), host::ObjectKind::Control);
    EXPECT_EQ(host().refCount(control), 1) << "the window's reference";
    EXPECT_EQ(host().windowOf(control), &w);
    EXPECT_EQ(w.controls(), std::vector<HostRef>{control});

    host().paint(control);
    EXPECT_EQ(fake::log().back(), "Gauge.paint");

    // Raises the count to 2; closing drops the window's reference and leaves 1. Without this lock
    // the control would be freed by closeControl and the checks after it would have no object to
    // ask.
    host().lock(control);  // to look at it after it is closed
    host().closeControl(control);
    EXPECT_EQ(fake::log().back(), "Gauge.close");
    EXPECT_TRUE(w.controls().empty());
    EXPECT_EQ(host().windowOf(control), nullptr);
    EXPECT_EQ(host().refCount(control), 1);
    EXPECT_THROW(host().closeControl(control), host::CallError) << "closed once";
    host().unlock(control);
    EXPECT_FALSE(host().alive(control));
    EXPECT_THROW(host().paint(control), host::CallError);
    EXPECT_THROW(host().addControl(w, "Counter", 0, 0, 1, 1), host::CallError) << "a class is no control";
}

TEST_F(Windows, ControlsStillOpenAreClosedWhenTheHostGoes) {
    host::Window& w = host().newWindow(64, 64);
    host().addControl(w, "Gauge", 0, 0, 8, 8);
    host().addControl(w, "Gauge", 8, 0, 8, 8);
    // Drops the construct and open entries, so what remains after the reset is only what the
    // teardown caused.
    fake::log().clear();
    host_.reset();
    EXPECT_EQ(fake::log(), (std::vector<std::string>{"Gauge.close", "Gauge.close"}));
}

TEST_F(Windows, BoundsAreTopLeftBottomRightInWindowCoordinates) {
    host::Window& w = host().newWindow(64, 64);
    HostRef control = host().addControl(w, "Gauge", 10, 20, 256, 192);
    const HostRect r = boundsOf(control);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 212);
    // 10 + 256 = 266, and likewise 20 + 192 = 212 for the bottom: right and bottom are position
    // plus size.
    EXPECT_EQ(r.right, 266);

    struct Move {
        int32_t selector, value;
        HostRect expected;
    };
    // The moves build on each other: each expected rectangle starts from the one before. Setting
    // left to -3 gives right -3 + 256 = 253, and a width of 300 then gives -3 + 300 = 297. In the
    // last row 32767 + 300 = 33067, which becomes 33067 - 65536 = -32469. Reordering the rows
    // changes the results.
    const Move moves[] = {
        {0, -3, {20, -3, 212, 253}},        // left keeps the width
        {1, 7, {7, -3, 199, 253}},          // top keeps the height
        {2, 300, {7, -3, 199, 297}},        // width
        {3, 1, {7, -3, 8, 297}},            // height
        {4, 99, {7, -3, 8, 297}},           // no such selector
        {-1, 99, {7, -3, 8, 297}},
        {0, 32767, {7, 32767, 8, -32469}},  // right wraps in 16 bits
    };
    for (const Move& m : moves) {
        fake::service<PosSetterFn>("ctlPosSetter")(control, m.selector, m.value);
        const HostRect got = boundsOf(control);
        SCOPED_TRACE(testing::Message() << "selector " << m.selector << " value " << m.value);
        EXPECT_EQ(got.top, m.expected.top);
        EXPECT_EQ(got.left, m.expected.left);
        EXPECT_EQ(got.bottom, m.expected.bottom);
        EXPECT_EQ(got.right, m.expected.right);
    }
    // Arguments are left, top, width and height, so right becomes 1 + 3 = 4 and bottom 2 + 4 = 6.
    host().setBounds(control, 1, 2, 3, 4);
    const HostRect set = host().bounds(control);
    EXPECT_EQ(set.left, 1);
    EXPECT_EQ(set.top, 2);
    EXPECT_EQ(set.right, 4);
    EXPECT_EQ(set.bottom, 6);

    // Nil and non-controls leave the rectangle as it was.
    HostRect untouched = boundsOf(nullptr);
    EXPECT_EQ(untouched.left, -1);
    HostRef counter = host().newInstance("Counter");
    untouched = boundsOf(counter);
    EXPECT_EQ(untouched.right, -1);
    fake::service<BoundsFn>("GetControlBounds")(control, nullptr);
    fake::service<PosSetterFn>("ctlPosSetter")(counter, 0, 5);
    host().unlock(counter);
}

TEST_F(Windows, ControlGraphicsDrawIntoTheWindowFromItsTopLeft) {
    host::Window& w = host().newWindow(40, 30, 0x00000000);
    HostRef control = host().addControl(w, "Gauge", 10, 5, 20, 20);
    HostRef graphics = fake::service<GraphicsFn>("MIRQGetControlGraphics")(control);
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(host().refCount(graphics), 1) << "the module's, to unlock";
    EXPECT_EQ(host().refCount(control), 2) << "the graphics hold their control";
    HDC dc = fake::service<GraphicsDCFn>("MIRQGraphicsDC")(graphics);
    EXPECT_EQ(dc, w.dc());

    TestDib source(2, 2, 8);
    // Index 180 is 36 * 5, red at its top level and no green or blue. The 8-bit source also makes
    // BitBlt convert through the palette.
    source.fillBytes(180);  // pure red in the cube
    // The DC's origin is the window's corner, not the control's, so the control's left 10 and top
    // 5 have to be added by whoever draws.
    BitBlt(dc, 10 + 3, 5 + 4, 2, 2, source.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(w.pixel(13, 9), 0x00FF0000u);
    EXPECT_EQ(w.pixel(14, 10), 0x00FF0000u);
    EXPECT_EQ(w.pixel(12, 9), 0u);

    fake::service<LockFn>("MIRQUnlockObject")(graphics);
    EXPECT_EQ(host().refCount(control), 1);
    EXPECT_EQ(fake::service<GraphicsFn>("MIRQGetControlGraphics")(nullptr), nullptr);
    EXPECT_EQ(host().moduleLockBalance(), 0);

    // Keeps the control alive past its closing, so the null answer below is due to the missing
    // window and not to a freed object.
    host().lock(control);
    host().closeControl(control);
    EXPECT_EQ(fake::service<GraphicsFn>("MIRQGetControlGraphics")(control), nullptr) << "off its window";
    host().unlock(control);
}

}  // namespace
