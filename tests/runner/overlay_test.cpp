// Tests of --overlay: cells, collision boxes and the corner line over a copy of the frame.
//
// --overlay: the cells outlined are exactly those the module presented, the boxes of the
// pairs that raised Collision are drawn, the corner line tells the frame rate, sprites
// and cells, and the frame the module composed is never touched. The software platform's
// blit observer, which tells the cells, is checked on its own first.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "host/dib32.h"
#include "platform/soft/blit/blit_observer.h"
#include "runner/draw/text.h"
#include "runner/present/overlay.h"
#include "tests/runner/harness.h"

namespace {

using runner::Box;
using runner_test::Outcome;
using runner_test::Workspace;

void recordBox(void* boxes, int left, int top, int width, int height) {
    static_cast<std::vector<Box>*>(boxes)->push_back({left, top, width, height});
}

// A 32-bit section selected into a memory context of its own.
struct Surface {
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ previous = nullptr;
    uint32_t* bits = nullptr;
    Surface(int w, int h) {
        bitmap = host::createDib32(w, h, &bits);
        dc = CreateCompatibleDC(nullptr);
        previous = SelectObject(dc, bitmap);
    }
    ~Surface() {
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

TEST(BlitObserver, ReportsTheClippedRectanglesDrawnOntoTheWatchedBitmapOnly) {
    Surface window(300, 200), frame(256, 128), other(64, 64);
    std::vector<Box> seen;
    SoftObserveBlits(window.dc, recordBox, &seen);
    struct Case {
        const char* what;
        HDC dst;
        int x, y, w, h, sx, sy;
        std::vector<Box> expected;
    };
    const Case cases[] = {
        {"inside", window.dc, 16, 8, 128, 128, 0, 0, {{16, 8, 128, 128}}},
        {"past the window's right and bottom", window.dc, 250, 150, 128, 128, 0, 0, {{250, 150, 50, 50}}},
        {"past the source's edge", window.dc, 0, 0, 128, 128, 200, 100, {{0, 0, 56, 28}}},
        {"a negative extent", window.dc, 20, 20, -10, 5, 30, 0, {{11, 20, 10, 5}}},
        {"nothing drawn", window.dc, 400, 0, 10, 10, 0, 0, {}},
        {"another bitmap", other.dc, 0, 0, 32, 32, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        EXPECT_TRUE(BitBlt(c.dst, c.x, c.y, c.w, c.h, frame.dc, c.sx, c.sy, SRCCOPY) || c.expected.empty());
        EXPECT_EQ(seen, c.expected);
    }
    // A mask's AND held back for the blit after it is a blit onto the window all the same.
    seen.clear();
    BitBlt(window.dc, 5, 6, 7, 8, frame.dc, 0, 0, SRCAND);
    BitBlt(window.dc, 5, 6, 7, 8, frame.dc, 0, 0, SRCPAINT);
    EXPECT_EQ(seen, (std::vector<Box>{{5, 6, 7, 8}, {5, 6, 7, 8}}));
    SoftObserveBlits(nullptr, nullptr, nullptr);
    seen.clear();
    BitBlt(window.dc, 0, 0, 10, 10, frame.dc, 0, 0, SRCCOPY);
    EXPECT_TRUE(seen.empty()) << "the watch ended";
}

TEST(Overlay, CellsAreCutFromEachPresentedRectanglesCorner) {
    EXPECT_EQ(runner::presentedCells({{16, 8, 288, 240}}),
              (std::vector<Box>{{16, 8, 128, 128}, {144, 8, 128, 128}, {272, 8, 32, 128},
                                {16, 136, 128, 112}, {144, 136, 128, 112}, {272, 136, 32, 112}}))
        << "a whole control presented at once";
    EXPECT_EQ(runner::presentedCells({{144, 8, 128, 128}, {272, 136, 32, 112}}),
              (std::vector<Box>{{144, 8, 128, 128}, {272, 136, 32, 112}}))
        << "dirty cells, one blit each";
}

// One red square moves 3 pixels a frame across a cell corner of a control placed at (16, 8)
// in its window; a second sprite stands still, a third was closed before the first frame.
// The scene prints the times of frames 1 and 2 and a checksum of the window's pixels as
// win:pixel reads them.
const char* kOneMover = R"(
local win = Window{width = 320, height = 280, fill = 0x000033}
local s = win:SpriteSurface{left = 16, top = 8, width = 288, height = 240, FrameSpeed = 2}
s.Backdrop = Picture.new(64, 64, 0x333366)
local square = s:NewSprite(Picture.new(20, 20, 0xCC0000), 100, 110)
local still = s:NewSprite(Picture.new(10, 10, 0x00CC00), 250, 30)
local gone = s:NewSprite(Picture.new(10, 10, 0x0000CC), 40, 40)
gone:Close()
local function checksum()
  local sum = 0
  for y = 0, win.height - 1 do for x = 0, win.width - 1 do sum = (sum * 31 + win:pixel(x, y)) % 4294967296 end end
  return sum
end
function s.NextFrame()
  if host.frame <= 2 then print(string.format("frame %d at %d", host.frame, math.floor(host.time * 1000 + 0.5))) end
  if host.frame == 6 or host.frame == 20 then print("checksum " .. host.frame .. " " .. checksum()) end
  square.X = square.X + 3
end
s:Run()
)";

constexpr int kWidth = 320, kHeight = 280, kLeft = 16, kTop = 8, kControlW = 288, kControlH = 240;

std::vector<Box> gridCells() {
    std::vector<Box> cells;
    for (int y = 0; y < kControlH; y += 128)
        for (int x = 0; x < kControlW; x += 128) cells.push_back({kLeft + x, kTop + y, std::min(128, kControlW - x), std::min(128, kControlH - y)});
    return cells;
}

std::string frameFile(const Workspace& w, const std::string& dir, int k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", k);
    return w.path(dir + "/" + name);
}

// A cell counts as outlined when the midpoints of its four edges have the outline's colour.
bool outlined(const runner::Image& frame, const Box& b, uint32_t colour) {
    const int cx = b.x + b.width / 2, cy = b.y + b.height / 2;
    return runner_test::at(frame, cx, b.y) == colour && runner_test::at(frame, cx, b.y + b.height - 1) == colour &&
           runner_test::at(frame, b.x, cy) == colour && runner_test::at(frame, b.x + b.width - 1, cy) == colour;
}

bool changed(const runner::Image& before, const runner::Image& after, const Box& b) {
    for (int y = b.y; y < b.y + b.height; ++y)
        for (int x = b.x; x < b.x + b.width; ++x)
            if (runner_test::at(before, x, y) != runner_test::at(after, x, y)) return true;
    return false;
}

TEST(Overlay, OutlinesExactlyThePresentedCellsAndLeavesTheComposedFrameAlone) {
    Workspace w;
    const std::string scene = w.write("mover.lua", kOneMover);
    constexpr int kFrames = 30;
    const Outcome plain = w.run({scene, "--frames", std::to_string(kFrames), "--out", w.path("plain/")});
    const Outcome shown = w.run({scene, "--frames", std::to_string(kFrames), "--overlay", "--out", w.path("shown/")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::smatch sums;
    ASSERT_TRUE(std::regex_search(plain.out, sums, std::regex(R"(checksum 6 (\d+)\nchecksum 20 (\d+))"))) << plain.out;
    EXPECT_NE(shown.out.find(sums.str(0)), std::string::npos) << "win:pixel reads the same frames with the overlay";

    std::vector<runner::Image> before, after;
    for (int k = 1; k <= kFrames; ++k) {
        before.push_back(runner_test::png(frameFile(w, "plain", k)));
        after.push_back(runner_test::png(frameFile(w, "shown", k)));
        ASSERT_EQ(before.back().width, kWidth);
        ASSERT_EQ(after.back().width, kWidth);
    }
    const std::set<uint32_t> overlayColours = {runner::kCellColour, runner::kCollisionColour, runner::kTextColour,
                                               runner::kBandColour};
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k + 1));
        for (const Box& cell : gridCells()) {
            // The first frame presents the whole control; after it, a cell is presented
            // when the square's move changed its pixels.
            const bool presented = k == 0 || changed(before[size_t(k - 1)], before[size_t(k)], cell);
            EXPECT_EQ(outlined(after[size_t(k)], cell, runner::kCellColour), presented) << "cell at " << cell.x << "," << cell.y;
        }
        for (size_t i = 0; i < before[size_t(k)].pixels.size(); ++i) {
            const uint32_t o = after[size_t(k)].pixels[i];
            ASSERT_TRUE(o == before[size_t(k)].pixels[i] || overlayColours.count(o) > 0) << "pixel " << i;
        }
    }

    // The corner line of a frame after the first second: the rate of the loop's pace, the
    // two sprites on show, the cells presented; then the frame's time, which varies.
    std::smatch times;
    ASSERT_TRUE(std::regex_search(plain.out, times, std::regex(R"(frame 1 at (\d+)\nframe 2 at (\d+))")));
    const double period = std::stod(times[2]) - std::stod(times[1]);
    const int last = kFrames - 1;
    int cells = 0;
    for (const Box& cell : gridCells()) cells += changed(before[size_t(last - 1)], before[size_t(last)], cell);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%.1f fps  2 sprites  %d cells", 1000.0 / period, cells);
    runner::Fonts fonts;
    runner::SetText set;
    std::string error;
    ASSERT_TRUE(fonts.set(runner::Fonts::defaultFile(), runner::kOverlayTextSize, prefix, set, error)) << error;
    const int top = kHeight - runner::kOverlayBand;
    int ink = 0;
    for (int y = top; y < kHeight; ++y) {
        for (int x = 0; x < 4 + set.advance; ++x) {
            const int ix = x - 4 - set.left, iy = y - top - 2 - set.top;
            const bool inked = ix >= 0 && iy >= 0 && ix < set.width && iy < set.height && set.ink[size_t(iy * set.width + ix)] != 0;
            ink += inked;
            ASSERT_EQ(runner_test::at(after[size_t(last)], x, y), inked ? runner::kTextColour : runner::kBandColour)
                << "\"" << prefix << "\" at " << x << "," << y;
        }
    }
    EXPECT_GT(ink, 100);
}

// Two sprites of different groups meet: their boxes are outlined where they are in the
// window, in the frame whose collision pass raised the event.
TEST(Overlay, BoxesThePairsThatRaisedCollision) {
    Workspace w;
    const std::string scene = w.write("meet.lua", R"(
local win = Window{width = 200, height = 160}
local s = win:SpriteSurface{left = 30, top = 20, width = 160, height = 120, FrameSpeed = 2}
local a = s:NewSprite(Picture.new(24, 16, 0xCC0000), 10, 40)
local b = s:NewSprite(Picture.new(12, 30, 0x0000CC), 60, 30)
a.Group, b.Group = 1, 2
local printed = false
function s.NextFrame() a.X = a.X + 4 end
function s.Collision(surf, p, q)
  if not printed then
    printed = true
    print(string.format("hit %d %d %d %d %d %d %d %d %d", host.frame, p.ScreenX, p.ScreenY, p.Image.width,
      p.Image.height, q.ScreenX, q.ScreenY, q.Image.width, q.Image.height))
  end
end
s:Run()
)");
    const Outcome o = w.run({scene, "--frames", "20", "--overlay", "--out", w.path("f/")});
    ASSERT_EQ(o.status, 0) << o.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(o.out, m, std::regex(R"(hit (\d+)((?: -?\d+){8}))"))) << o.out;
    const int frame = std::stoi(m[1]);
    std::istringstream numbers(m[2].str());
    const runner::Image hit = runner_test::png(frameFile(w, "f", frame));
    const runner::Image before = runner_test::png(frameFile(w, "f", frame - 1));
    for (int i = 0; i < 2; ++i) {
        Box box;
        numbers >> box.x >> box.y >> box.width >> box.height;
        box.x += 30;  // the control's place in the window
        box.y += 20;
        SCOPED_TRACE("box at " + std::to_string(box.x) + "," + std::to_string(box.y));
        EXPECT_TRUE(outlined(hit, box, runner::kCollisionColour));
        EXPECT_FALSE(outlined(before, box, runner::kCollisionColour)) << "no collision the frame before";
    }
}

}  // namespace
