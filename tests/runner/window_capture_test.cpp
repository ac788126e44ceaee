// Tests of a window's caption and of win:capture(), its pixels as a Picture.
//
// Window{title = ...} and win:capture(): a window's caption, and its pixels as a Picture,
// which are the pixels presented too: drawing the platform still holds back lands first.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/host.h"
#include "platform/win32.h"
#include "runner/present/presenter.h"
#include "runner/scene/scene.h"
#include "tests/runner/harness.h"

namespace {

using runner_test::at;
using runner_test::Outcome;
using runner_test::Workspace;

// The capture is the frame presented, pixel for pixel, and a copy: drawing on it changes
// nothing of the window, and later frames change nothing of it.
TEST(WindowCapture, IsThePresentedFrameAsAPictureOfItsOwn) {
    Workspace w;
    const Outcome o = w.run({w.write("capture.lua", R"(
local win = Window{width = 96, height = 64, fill = 0x112233}
local s = win:SpriteSurface{left = 8, top = 4, width = 80, height = 56}
function s.PaintTile(surf, g, col, row) g:clear((col + 1) % 4 * 0x400000 + (row + 1) % 4 * 0x004000 + 0x10) end
local dot = s:NewSprite(Picture.new(6, 6, 0xFF0000), 10, 10)
s:Update()
local shot = win:capture()
assert(shot.width == 96 and shot.height == 64)
for y = 0, 63 do for x = 0, 95 do assert(shot:pixel(x, y) == win:pixel(x, y), x .. "," .. y) end end
shot:save("shot.png")
shot:fillRect(0, 0, 96, 64, 0x000000)
assert(win:pixel(0, 0) == 0x112233 and win:pixel(20, 16) == 0xFF0000)
dot.X = 40
s:Update()
local again = win:capture()
assert(again:pixel(20, 16) ~= 0xFF0000 and again:pixel(50, 16) == 0xFF0000 and shot:pixel(50, 16) == 0)
again:save("again.png")
print("captured")
)"),
                             "--out", w.path("frame.png")},
                            "cd " + runner_test::quote(w.dir().string()) + " &&");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("captured"), std::string::npos) << o.out;
    // The saved capture is the first frame the window showed.
    const runner::Image shot = runner_test::png(w.path("shot.png"));
    ASSERT_EQ(shot.width, 96);
    EXPECT_EQ(at(shot, 0, 0), 0x112233u);     // the window's fill, outside the surface
    EXPECT_EQ(at(shot, 20, 16), 0xFF0000u);   // the sprite at surface (10, 10)
    EXPECT_EQ(at(shot, 9, 5), 0x404010u);     // tile (0, 0)
    EXPECT_EQ(at(shot, 78, 6), 0x804010u);    // tile (1, 0)
    // The capture after the last frame is what the presenter wrote of it.
    const runner::Image last = runner_test::png(w.path("frame.png"));
    ASSERT_EQ(last.width, 96);
    EXPECT_EQ(runner_test::png(w.path("again.png")).pixels, last.pixels);
}

TEST(WindowCapture, TakesNoArgumentsAndOnlyAWindow) {
    Workspace w;
    for (const char* call : {"win:capture(1)", "win.capture()", "win.capture(5)"}) {
        const Outcome o = w.run({w.write("bad.lua", std::string("local win = Window{}\n") + call + "\n")});
        EXPECT_EQ(o.status, 1) << call;
        EXPECT_NE(o.err.find("usage: window:capture()"), std::string::npos) << call << ": " << o.err;
    }
}

// Another party draws on the window through the platform, and the platform holds its last
// blit back: a mask's AND waits for the call after it (a masked draw's OR), as the real
// system batches. The window's pixels read by the runner, for the presenters and for
// win:capture(), are those after it.
class MasksTheWindowOnce : public runner::Presenter {
public:
    explicit MasksTheWindowOnce(host::Host& h) : host_(h) {}
    ~MasksTheWindowOnce() override {
        if (dc_ != nullptr) {
            SelectObject(dc_, previous_);
            DeleteDC(dc_);
        }
        if (mask_ != nullptr) DeleteObject(mask_);
    }
    bool frame(const uint32_t* pixels, int width, int, uint32_t, std::string&) override {
        corners_.push_back(pixels[0]);
        if (mask_ == nullptr) {
            // All bits clear: the AND turns the 8 x 8 corner black. The mask and its context
            // stay until the end, since freeing them would run the held AND.
            static const uint16_t kClear[8] = {};
            mask_ = CreateBitmap(8, 8, 1, 1, kClear);
            dc_ = CreateCompatibleDC(nullptr);
            previous_ = SelectObject(dc_, mask_);
            const std::vector<HostRef> controls = host_.liveObjectsOf("SpriteSurface");
            BitBlt(host_.windowOf(controls.at(0))->dc(), 0, 0, 8, 8, dc_, 0, 0, SRCAND);
        }
        (void)width;
        return true;
    }
    const std::vector<uint32_t>& corners() const { return corners_; }

private:
    host::Host& host_;
    HBITMAP mask_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::vector<uint32_t> corners_;  // pixel (0, 0) of every frame presented
};

TEST(WindowCapture, SeesDrawingThePlatformHeldBack) {
    Workspace w;
    const std::string out = w.path("capture.txt");
    struct Case {
        const char* name;
        const char* afterFirstFrame;  // what the script does once the first frame was presented
        size_t frames;
    };
    for (const Case c : {Case{"a capture", "local shot = win:capture()\nreport(shot:pixel(0, 0))\n", 1},
                         Case{"the next frame", "s:Update()\n", 2}}) {
        SCOPED_TRACE(c.name);
        host::Host h;
        ASSERT_TRUE(h.loaded()) << h.loadError();
        auto presenter = std::make_shared<MasksTheWindowOnce>(h);
        {
            runner::SceneOptions options;
            options.script = w.write("mask.lua", std::string(R"(
local win = Window{width = 64, height = 32, fill = 0x336699}
local s = win:SpriteSurface{left = 32, top = 0, width = 32, height = 32}
local function report(v) local f = io.open(host.args[1], "w") f:write(string.format("%06X", v)) f:close() end
s:Update()
)") + c.afterFirstFrame);
            options.args = {out};
            runner::Scene s(h, options);
            s.addPresenter(presenter);
            const runner::SceneResult r = s.run();
            ASSERT_EQ(r.exitCode, 0) << r.error;
        }
        const std::vector<uint32_t>& corners = presenter->corners();
        ASSERT_EQ(corners.size(), c.frames);
        EXPECT_EQ(corners[0], 0x336699u) << "the first frame, before the mask";
        if (c.frames == 2) {
            EXPECT_EQ(corners[1], 0x000000u) << "the frame after the mask";
        } else {
            EXPECT_EQ(runner_test::slurp(out), "000000") << "the capture after the mask";
        }
    }
}

TEST(WindowTitle, IsKeptAndMustBeAString) {
    Workspace w;
    const Outcome o = w.run({w.write("title.lua", R"(
local titled = Window{width = 32, height = 32, title = "Ball game"}
local plain = Window{width = 32, height = 32}
print("titles", titled.title, "[" .. plain.title .. "]")
Window{title = 5}
)")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("titles\tBall game\t[]\n"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("title.lua:5: Window title must be a string, got number"), std::string::npos) << o.err;
}

}  // namespace
