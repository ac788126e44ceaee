// Tests of sprite sheets, sprite:play and picture transforms, headless.
//
// Sheets cut in reading order with margin and spacing; pictures flipped, turned and
// scaled exactly; animations whose frames, by CRC, are those of a scene that sets Image by
// hand on the schedule worked out here; frames of a sheet shared in the image cache, and
// transforms made once however often an animation asks; and the errors of bad arguments.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/host.h"
#include "runner/present/presenter.h"
#include "runner/scene/scene.h"
#include "tests/runner/harness.h"

namespace {

using runner_test::Outcome;
using runner_test::Workspace;

// A scene's printed output, the run required to succeed.
std::string printed(const Workspace& w, const std::string& scene, std::vector<std::string> args = {}) {
    args.insert(args.begin(), w.write("scene.lua", scene));
    args.push_back("--quiet");
    const Outcome o = w.run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
}

// Every pixel of a picture printed as hex, row by row: what the transform tests compare.
const char* kDump = R"(
local function dump(p)
  local rows = {}
  for y = 0, p.height - 1 do
    local row = {}
    for x = 0, p.width - 1 do row[#row + 1] = string.format("%x", p:pixel(x, y)) end
    rows[#rows + 1] = table.concat(row, " ")
  end
  return p.width .. "x" .. p.height .. ": " .. table.concat(rows, " / ")
end
-- A 3 x 2 picture of six colours 1 to 6, row by row.
local src = Picture.new(3, 2)
for i = 0, 5 do src:pixel(i % 3, i // 3, i + 1) end
)";

TEST(PictureTransforms, FlipsTurnsAndScalesMoveEveryPixelExactly) {
    struct Case {
        const char* call;
        const char* pixels;
    };
    const Case kCases[] = {
        {"src:flipped(true)", "3x2: 3 2 1 / 6 5 4"},
        {"src:flipped(false, true)", "3x2: 4 5 6 / 1 2 3"},
        {"src:flipped(true, true)", "3x2: 6 5 4 / 3 2 1"},
        {"src:flipped(false, false)", "3x2: 1 2 3 / 4 5 6"},
        {"src:rotated(90)", "2x3: 4 1 / 5 2 / 6 3"},  // clockwise on the screen
        {"src:rotated(-270)", "2x3: 4 1 / 5 2 / 6 3"},
        {"src:rotated(180)", "3x2: 6 5 4 / 3 2 1"},
        {"src:rotated(270)", "2x3: 3 6 / 2 5 / 1 4"},
        {"src:rotated(720)", "3x2: 1 2 3 / 4 5 6"},
        {"src:scaled(2, 1)", "6x2: 1 1 2 2 3 3 / 4 4 5 5 6 6"},
        {"src:scaled(1, 1.5)", "3x3: 1 2 3 / 4 5 6 / 4 5 6"},
        {"src:scaled(0.5)", "2x1: 4 6"},  // 1.5 x 1 rounds to 2 x 1: centres 0.75 and 2.25 across, 1 down
        {"src:scaled(0.01)", "1x1: 5"},
    };
    std::string scene = kDump;
    for (const Case& c : kCases) scene += std::string("print(dump(") + c.call + "))\n";
    Workspace w;
    std::istringstream lines(printed(w, scene));
    for (const Case& c : kCases) {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, c.pixels) << c.call;
    }
}

TEST(PictureTransforms, OtherAnglesSampleTheNearestPixelOntoWhite) {
    // A 20 x 10 red bar turned 45 degrees: a 22 x 22 box (ceil of 30 / sqrt 2 * 2 ...),
    // red at its centre, white (transparent) in its corners, and nothing but the two.
    const std::string out = printed(Workspace(), R"(
local bar = Picture.new(20, 10, 0xFF0000)
local t = bar:rotated(45)
local other = 0
for y = 0, t.height - 1 do for x = 0, t.width - 1 do
  local p = t:pixel(x, y)
  if p ~= 0xFF0000 and p ~= 0xFFFFFF then other = other + 1 end
end end
print(t.width, t.height, t:pixel(t.width // 2, t.height // 2), t:pixel(0, 0), t:pixel(t.width - 1, t.height - 1), other)
local b = bar:rotated(30)
print(b.width, b.height)
)");
    EXPECT_EQ(out, "22\t22\t16711680\t16777215\t16777215\t0\n"
                   "23\t19\n");
}

TEST(PictureSheets, FramesComeInReadingOrderPastMarginAndSpacing) {
    // A sheet of 3 x 2 frames of 4 x 3, margin 2, spacing 1: frame i is filled with
    // colour i; the margin and the gaps are another colour that no frame may show.
    const std::string out = printed(Workspace(), R"(
local sheet = Picture.new(2 + 3 * 4 + 2 * 1 + 1, 2 + 2 * 3 + 1 + 2, 0x777777)
for i = 0, 5 do sheet:fillRect(2 + (i % 3) * 5, 2 + (i // 3) * 4, 4, 3, i + 1) end
local frames = Picture.sheet(sheet, 4, 3, {margin = 2, spacing = 1})
local seen = {}
for i, f in ipairs(frames) do
  local same = true
  for y = 0, 2 do for x = 0, 3 do same = same and f:pixel(x, y) == i end end
  seen[#seen + 1] = f.width .. "x" .. f.height .. (same and "=" or "!") .. i
end
print(#frames, table.concat(seen, " "))
-- No margin and no spacing: a 10 x 4 sheet of 3 x 4 frames gives three, the last column
-- of one pixel being no frame.
print(#Picture.sheet(Picture.new(10, 4), 3, 4))
)");
    EXPECT_EQ(out, "6\t4x3=1 4x3=2 4x3=3 4x3=4 4x3=5 4x3=6\n3\n");
}

TEST(PictureSheets, LoadsASheetFromAPngBesideTheScene) {
    // The example's own sheet, copied beside the scene.
    Workspace w;
    std::filesystem::copy_file(std::string(SS_EXAMPLES) + "/walker/hero.png", w.path("hero.png"));
    EXPECT_EQ(printed(w, R"(
local frames = Picture.sheet("hero.png", 16, 16, {margin = 1, spacing = 1})
print(#frames, frames[1].width, frames[4].height)
)"),
              "4\t16\t16\n");
}

TEST(PictureTransforms, BadArgumentsAreErrorsAtTheirLine) {
    struct Case {
        const char* call;
        const char* error;
    };
    const Case kCases[] = {
        {"p:scaled(0)", "scaled: scales must be numbers above 0"},
        {"p:scaled(-2)", "scaled: scales must be numbers above 0"},
        {"p:scaled(0/0)", "scaled: scales must be numbers above 0, not nan"},
        {"p:scaled(1, math.huge)", "scaled: scales must be numbers above 0, not infinite"},
        {"p:scaled(1000)", "the scaled picture would be 8000 x 8000"},  // fits
        {"p:scaled(2000)", "the scaled picture would be 16000 x 16000 pixels, more than the 8192"},
        {"p:scaled('big')", "pic:scaled sx expects a number, got string"},
        {"p:rotated(0/0)", "rotated: the angle must be a number of degrees, not nan"},
        {"p:rotated(-math.huge)", "rotated: the angle must be a number of degrees, not infinite"},
        {"Picture.new(8000, 8000):rotated(45)", "the turned picture would be 11314 x 11314 pixels"},
        {"p:flipped('yes')", "pic:flipped h expects a boolean, got string"},
        {"p.flipped(42, true)", "flipped must be called on a Picture"},
        {"Picture.sheet(p, 0, 8)", "Picture.sheet: frames must be at least 1 x 1 pixels"},
        {"Picture.sheet(p, 9, 8)", "Picture.sheet: no frame of 9 x 8 (margin 0) fits in a sheet of 8 x 8"},
        {"Picture.sheet(p, 4, 4, {margin = -1})", "margin and spacing must be 0 or more"},
        {"Picture.sheet(p, 4, 4, {spaceing = 1})", "options are margin and spacing, not spaceing, did you mean `spacing`?"},
        {"Picture.sheet('missing.png', 4, 4)", "Picture.sheet: "},
        {"Picture.sheet(42, 4, 4)", "Picture.sheet expects a file name or a Picture, got number"},
    };
    Workspace w;
    for (const Case& c : kCases) {
        const std::string scene = std::string("local p = Picture.new(8, 8)\nlocal ok, e = pcall(function() return ") +
                                  c.call + " end)\nprint(ok, e)\n";
        const std::string out = printed(w, scene);
        if (std::string(c.call) == "p:scaled(1000)") {
            EXPECT_EQ(out.rfind("true", 0), 0u) << c.call << ": " << out;
            continue;
        }
        EXPECT_EQ(out.rfind("false\t", 0), 0u) << c.call << ": " << out;
        EXPECT_NE(out.find("scene.lua:2: "), std::string::npos) << c.call << ": " << out;
        EXPECT_NE(out.find(c.error), std::string::npos) << c.call << ": " << out;
    }
}

// The frames a scene writes, as the CRC lines of --write-crcs.
std::vector<std::string> crcLines(const Workspace& w, const std::string& scene, int frames) {
    const std::string file = w.write("crc.lua", scene), crcs = w.path("crcs.txt");
    const Outcome o = w.run({file, "--frames", std::to_string(frames), "--write-crcs", crcs, "--quiet"});
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<std::string> lines;
    std::istringstream in(runner_test::slurp(crcs));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) lines.push_back(line);
    }
    return lines;
}

// Five 12 x 12 frames of five colours; the sprite's first is set when the scene starts.
const char* kFrames = R"(
local win = Window{width = 32, height = 32}
local s = win:SpriteSurface{width = 32, height = 32, FrameSpeed = SPEED}
local frames = {}
for i = 1, 5 do frames[i] = Picture.new(12, 12, ({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF})[i]) end
local sprite = s:NewSprite(frames[1], 10, 10)
)";

std::string withSpeed(const std::string& scene, int speed) {
    std::string s = scene;
    s.replace(s.find("SPEED"), 5, std::to_string(speed));
    return s;
}

TEST(SpriteAnimation, FramesAreThoseOfImageSetByHandOnTheFrameClock) {
    // The frame shown at scene frame k (from 1) is floor((k - 1) * speed * fps / 60) of
    // the list, wrapped, bounced or held: the schedule the hand-driven twin follows.
    struct Case {
        const char* options;
        double fps;
        int speed;
        const char* schedule;  // Lua: the frame's index (from 1) at scene frame k
    };
    const Case kCases[] = {
        {"nil", 10, 1, "(s // 1) % 5 + 1"},
        {"{loop = false}", 20, 2, "math.min(s, 4) + 1"},
        {"{pingpong = true}", 30, 1, "({1, 2, 3, 4, 5, 4, 3, 2})[s % 8 + 1]"},
        {"{pingpong = true, loop = false}", 15, 3, "s >= 8 and 1 or ({1, 2, 3, 4, 5, 4, 3, 2})[s % 8 + 1]"},
        {"{loop = true}", 7.5, 4, "(s // 1) % 5 + 1"},
    };
    Workspace w;
    for (const Case& c : kCases) {
        const std::string fps = std::to_string(c.fps);
        const std::string played = withSpeed(kFrames, c.speed) + "sprite:play(frames, " + fps + ", " + c.options +
                                   ")\nfunction s.NextFrame() end\ns:Run()\n";
        const std::string byHand = withSpeed(kFrames, c.speed) +
                                   "function s.NextFrame()\n"
                                   "  local s = math.floor((host.frame - 1) * " + std::to_string(c.speed) + " * " + fps +
                                   " / 60 + 1e-9)\n"
                                   "  sprite.Image = frames[" + c.schedule + "]\n"
                                   "end\ns:Run()\n";
        const std::vector<std::string> a = crcLines(w, played, 60), b = crcLines(w, byHand, 60);
        ASSERT_EQ(a.size(), 60u) << c.options;
        EXPECT_EQ(a, b) << c.options << " at " << fps << " fps, FrameSpeed " << c.speed;
    }
}

TEST(SpriteAnimation, PlayedInAHandlerItsFrameShowsFirstAndStopHoldsTheFrame) {
    // play at frame 3 in the handler: frame 3 shows frame 1, and at 60 fps frame 4 shows
    // frame 2; frame 6 has moved on to frame 4 before its handler stops the animation,
    // which then holds it.
    const std::string out = printed(Workspace(), withSpeed(kFrames, 1) + R"(
local shown = {}
function s.NextFrame()
  if host.frame == 3 then sprite:play(frames, 60) end
  if host.frame == 6 then sprite:stop() end
end
for i = 1, 9 do s:Update(); shown[#shown + 1] = string.format("%x", sprite.Image:pixel(0, 0)) end
print(table.concat(shown, " "))
)");
    EXPECT_EQ(out, "ff0000 ff0000 ff0000 ff00 ff ffff00 ffff00 ffff00 ffff00\n");
}

TEST(SpriteAnimation, BadArgumentsAreErrorsAtTheirLine) {
    struct Case {
        const char* call;
        const char* error;
    };
    const Case kCases[] = {
        {"sprite:play({}, 10)", "sprite:play: the list of frames is empty"},
        {"sprite:play(frames, 0)", "frames per second must be a number above 0"},
        {"sprite:play(frames, 0/0)", "frames per second must be a number above 0"},
        {"sprite:play(frames, math.huge)", "frames per second must be a number above 0"},
        {"sprite:play({frames[1], 'x'}, 10)", "sprite:play: frame 2 is string, not a Picture"},
        {"sprite:play(frames, 10, {pingpng = true})", "options are loop and pingpong, not pingpng, did you mean `pingpong`?"},
        {"sprite:play(frames, 10, {loop = 1})", "option loop expects a boolean, got number"},
        {"frames[1].play(frames[1], frames, 10)", "Picture has no member play"},
        {"sprite.play(42, frames, 10)", "play must be called on a Sprite"},
    };
    Workspace w;
    for (const Case& c : kCases) {
        const std::string scene = withSpeed(kFrames, 1) + "local ok, e = pcall(function() " + c.call +
                                  " end)\nprint(ok, e)\n";
        const std::string out = printed(w, scene);
        EXPECT_EQ(out.rfind("false\t", 0), 0u) << c.call << ": " << out;
        EXPECT_NE(out.find("scene.lua:7: "), std::string::npos) << c.call << ": " << out;
        EXPECT_NE(out.find(c.error), std::string::npos) << c.call << ": " << out;
    }
}

// At every frame: how many pictures are alive, and the module's locks on each of the
// pictures it holds (the image cache's entry and the sprites' Images).
class CacheProbe : public runner::Presenter {
public:
    explicit CacheProbe(host::Host& h) : h_(h) {}
    bool frame(const uint32_t*, int, int, uint32_t, std::string&) override {
        live.push_back(h_.liveObjects());
        std::vector<int64_t> locks;
        for (HostRef sprite : h_.liveObjectsOf("Sprite")) {
            const host::Value image = h_.get(sprite, "Image");
            if (image.ref != nullptr) locks.push_back(h_.moduleLocks(image.ref));
        }
        imageLocks.push_back(locks);
        return true;
    }
    std::vector<size_t> live;
    std::vector<std::vector<int64_t>> imageLocks;

private:
    host::Host& h_;
};

TEST(SpriteAnimation, SpritesPlayingOneSheetShareItsFramesAndTransformsAreMadeOnce) {
    // Three sprites play one sheet's frames in step, the walker's flipped ones asked for
    // every frame, with the collector stopped: no picture is made after the first pass,
    // and each frame shown is one image-cache entry locked once for itself and once per
    // sprite showing it.
    Workspace w;
    const std::string scene = w.write("shared.lua", R"(
collectgarbage("stop")
local win = Window{width = 64, height = 64}
local s = win:SpriteSurface{width = 64, height = 64}
local sheet = Picture.new(40, 10)
for i = 0, 3 do sheet:fillRect(i * 10, 0, 10, 10, 0x330000 * (i + 1)) end
local frames = Picture.sheet(sheet, 10, 10)
local sprites = {}
for i = 1, 3 do sprites[i] = s:NewSprite(frames[1], i * 12, 5); sprites[i]:play(frames, 20) end
local walker = s:NewSprite(frames[1], 5, 40)
function s.NextFrame()
  local i = host.frame // 3 % 4 + 1
  walker.Image = frames[i]:flipped(true):scaled(2):rotated(90)
  assert(rawequal(walker.Image, frames[i]:flipped(true):scaled(2):rotated(90)))
end
s:Run()
)");
    host::Host h;
    ASSERT_TRUE(h.loaded()) << h.loadError();
    auto probe = std::make_shared<CacheProbe>(h);
    {
        runner::SceneOptions options;
        options.script = scene;
        options.frameLimit = 60;
        runner::Scene sc(h, options);
        sc.addPresenter(probe);
        const runner::SceneResult r = sc.run();
        ASSERT_EQ(r.exitCode, 0) << r.error;
    }
    ASSERT_EQ(probe->live.size(), 60u);
    for (size_t f = 12; f < 60; ++f) EXPECT_EQ(probe->live[f], probe->live[11]) << "objects made at frame " << f + 1;
    for (size_t f = 0; f < 60; ++f) {
        std::vector<int64_t> locks = probe->imageLocks[f];
        std::sort(locks.begin(), locks.end());
        // The walker's picture: its entry and its Image; the three others' shared frame:
        // one entry and three Images.
        EXPECT_EQ(locks, (std::vector<int64_t>{2, 4, 4, 4})) << "frame " << f + 1;
    }
}

// Counts the sprites alive at every frame.
class SpriteCount : public runner::Presenter {
public:
    explicit SpriteCount(host::Host& h) : h_(h) {}
    bool frame(const uint32_t*, int, int, uint32_t, std::string&) override {
        counts.push_back(h_.liveObjectsOf("Sprite").size());
        return true;
    }
    std::vector<size_t> counts;

private:
    host::Host& h_;
};

TEST(SpriteAnimation, AClosedSpritesAnimationEndsAndLetsItGo) {
    // A coin a frame, each playing, each closed and dropped four frames later: with the
    // collector run at every frame, only the coins still on the surface stay alive.
    Workspace w;
    const std::string scene = w.write("coins.lua", R"(
local win = Window{width = 64, height = 64}
local s = win:SpriteSurface{width = 64, height = 64}
local spin = {Picture.new(4, 4, 0xFF0000), Picture.new(4, 4, 0x00FF00)}
local coins = {}
function s.NextFrame()
  local c = s:NewSprite(spin[1], host.frame % 60, 10)
  c:play(spin, 30)
  coins[host.frame] = c
  if coins[host.frame - 4] then coins[host.frame - 4]:Close(); coins[host.frame - 4] = nil end
  collectgarbage()
end
s:Run()
)");
    host::Host h;
    ASSERT_TRUE(h.loaded()) << h.loadError();
    auto probe = std::make_shared<SpriteCount>(h);
    {
        runner::SceneOptions options;
        options.script = scene;
        options.frameLimit = 200;
        runner::Scene sc(h, options);
        sc.addPresenter(probe);
        const runner::SceneResult r = sc.run();
        ASSERT_EQ(r.exitCode, 0) << r.error;
    }
    ASSERT_EQ(probe->counts.size(), 200u);
    EXPECT_LE(probe->counts.back(), 6u) << "sprites closed long ago are still alive";
}

TEST(PictureTransforms, DrawingOnAPictureGivesTransformsOfWhatItNowShows) {
    const std::string out = printed(Workspace(), R"(
local p = Picture.new(4, 2, 0x0000FF)
local a = p:flipped(true)
p:pixel(0, 0, 0xFF0000)                       -- drawn on: a is what p was
local b = p:flipped(true)
print(rawequal(a, b), string.format("%x %x", a:pixel(3, 0), b:pixel(3, 0)))
print(p:pixel(1, 1), rawequal(b, p:flipped(true)))   -- reading draws nothing
b:fillRect(0, 0, 4, 2, 0x00FF00)              -- a result drawn on leaves its source's cache
local c = p:flipped(true)
print(rawequal(b, c), string.format("%x", c:pixel(3, 0)))
)");
    EXPECT_EQ(out, "false\tff ff0000\n255\ttrue\nfalse\tff0000\n");
}

}  // namespace
