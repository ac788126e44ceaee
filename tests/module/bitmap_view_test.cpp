// ControlView and presentToView: the control's place on its window.
#include "tests/module/bitmap_test_support.h"

namespace bitmap_test {
namespace {

// Checks a ControlView and presentToView against the pixels of a real host window. SetUp places
// one control at (10, 20) on a black window, and each test gets a view of it from the factory,
// presents a bitmap through it and reads the window back. Counts of references and device contexts
// show what the view holds and what a refused presentation leaves behind.
class ControlViewTest : public BitmapLayerTest {
protected:
    ControlViewTest() : BitmapLayerTest(true) {}

    void SetUp() override {
        BitmapLayerTest::SetUp();
        ASSERT_TRUE(host.loaded()) << host.loadError();
        window = &host.newWindow(200, 150, kBlack);
        control = host.addControl(*window, "SpriteSurface", 10, 20, 100, 80);
        ASSERT_NE(control, nullptr);
        window->fill(kBlack);
    }

    host::Window* window = nullptr;
    HostRef control = nullptr;
};

TEST_F(ControlViewTest, HoldsTheBoundsAndTheLockedGraphics) {
    std::unique_ptr<ControlView> view(factory.newControlView(control));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->left, 10);
    EXPECT_EQ(view->top, 20);
    EXPECT_EQ(view->width, 100);
    EXPECT_EQ(view->height, 80);
    ASSERT_NE(view->graphics, nullptr);
    // Copied out because the view is gone after reset, while its graphics must still be counted.
    HostRef graphics = view->graphics;
    const int32_t references = host.refCount(graphics);
    EXPECT_GE(references, 1);
    view.reset();
    EXPECT_EQ(host.refCount(graphics), references - 1) << "the view gives its graphics back";
}

// The view's context addresses the whole window: a control at left 10, top 20 shows
// the bitmap's point (sx, sy) at window point (10 + dx, 20 + dy).
TEST_F(ControlViewTest, PresentsOffsetByTheControlsLeftAndTop) {
    // Each point of the 100 x 80 picture gets its own colour, so a shift by one pixel shows: (5,
    // 7) gives 0x050777.
    auto colour = [](int x, int y) { return uint32_t(x) << 16 | uint32_t(y) << 8 | 0x77; };
    BitmapPtr frame = fromPicture(pictureOf(100, 80, colour), 24, false);
    // The second case puts source (5, 7) at window (40, 60), since 10 + 30 = 40 and 20 + 40 = 60.
    // The third lands on window (0, 0), outside the control, so presenting must not clip to the
    // control's bounds.
    const struct {
        int sx, sy, width, height, dx, dy;
    } cases[] = {{0, 0, 100, 80, 0, 0}, {5, 7, 20, 10, 30, 40}, {0, 0, 1, 1, -10, -20}};
    for (const auto& c : cases) {
        // Wipes the previous case's pixels, which would otherwise count as wrong.
        window->fill(kBlack);
        std::unique_ptr<ControlView> view(factory.newControlView(control));
        factory.presentToView(frame.get(), c.sx, c.sy, c.width, c.height, view.get(), c.dx, c.dy);
        int wrong = 0;
        for (int y = 0; y < window->height(); ++y)
            for (int x = 0; x < window->width(); ++x) {
                const int i = x - 10 - c.dx, j = y - 20 - c.dy;
                const bool inside = i >= 0 && i < c.width && j >= 0 && j < c.height;
                const uint32_t expected = inside ? colour(c.sx + i, c.sy + j) : kBlack;
                // wrong++ runs only on a mismatch and goes on counting past the five that are
                // reported.
                if (window->pixel(x, y) != expected && wrong++ < 5)
                    ADD_FAILURE() << "case " << c.dx << "," << c.dy << " at " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0) << c.dx << "," << c.dy;
    }
    EXPECT_EQ(host.takeDebugOutput(), "");
}

TEST_F(ControlViewTest, NothingToPresentOrNowhereToPresentIt) {
    BitmapPtr empty = fromPicture(solidPicture(0, 0, kRed), 24, false);
    BitmapPtr frame = solid(10, 10, 24, kRed);
    std::unique_ptr<ControlView> view(factory.newControlView(control));
    // Counted once the view exists, so a context it holds is in both counts.
    const int dcsBefore = liveDCs();
    factory.presentToView(empty.get(), 0, 0, 10, 10, view.get(), 0, 0);
    factory.presentToView(nullptr, 0, 0, 10, 10, view.get(), 0, 0);
    factory.presentToView(frame.get(), 0, 0, 10, 10, nullptr, 0, 0);
    EXPECT_EQ(window->pixel(10, 20), kBlack);
    EXPECT_EQ(liveDCs(), dcsBefore);
}

TEST_F(ControlViewTest, PresentTellsTheDebuggerWhenItHasNoContext) {
    if (!canInjectPlatformFaults()) GTEST_SKIP() << "the real system cannot be told to fail";
    BitmapPtr frame = solid(10, 10, 24, kRed);
    std::unique_ptr<ControlView> view(factory.newControlView(control));
    host.takeDebugOutput();
    // Without a context of its own, the frame must create one while presenting, which is where the
    // injected failure strikes.
    frame->releaseContexts();
    failPlatformCall("CreateCompatibleDC", 1);
    factory.presentToView(frame.get(), 0, 0, 10, 10, view.get(), 0, 0);
    EXPECT_EQ(host.takeDebugOutput(), "srcDC is nil");
    EXPECT_EQ(window->pixel(10, 20), kBlack);
    factory.presentToView(frame.get(), 0, 0, 10, 10, view.get(), 0, 0);
    EXPECT_EQ(window->pixel(10, 20), kRed) << "the next presentation makes the context";
}

}  // namespace
}  // namespace bitmap_test
