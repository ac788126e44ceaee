// Tests of the tutorial's scenes, each run headless and checked for what it shows.
//
// The tutorial's scenes (examples/tutorial), each run headless and checked for what it
// shows; the tutorial's code is the scenes' own, and docs/API.md is what the program prints.
#include <gtest/gtest.h>

#include <regex>

#include "tests/runner/harness.h"

namespace {

using runner_test::at;
using runner_test::Outcome;
using runner_test::Workspace;

const std::string kTutorial = SS_EXAMPLES "/tutorial/";
const std::string kDocs = SS_EXAMPLES "/../docs/";

constexpr uint32_t kSky = 0x66CCFF, kShip = 0x3366FF, kBush = 0x009933, kScoreText = 0xFFFFCC;

// The topmost row of ship pixels in a frame, or -1.
int shipTop(const std::vector<uint32_t>& frame, int width) {
    for (size_t i = 0; i < frame.size(); ++i)
        if (frame[i] == kShip) return static_cast<int>(i) / width;
    return -1;
}

int firstNumber(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return -1;
    return std::stoi(m[1]);
}

// At 60 pixels a second and 16 ms a frame, the ship has gone 59 x 0.96 pixels after 60
// frames (the first frame has no time before it).
TEST(SpritehostTutorial, Step1SpriteMovesAtItsSpeed) {
    Workspace w;
    const Outcome o = w.run({kTutorial + "1_sprite.lua", "--frames", "60", "--out", w.path("last.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("the ship reached x = 56\n"), std::string::npos) << o.out;
    const runner::Image last = runner_test::png(w.path("last.png"));
    ASSERT_EQ(last.width, 320);
    EXPECT_EQ(at(last, 56 + 12, 176 + 10), kShip);
    EXPECT_EQ(at(last, 56 - 2, 176 + 10), kSky);
    EXPECT_EQ(at(last, 56 + 26, 176 + 10), kSky);
}

// Headless the ship runs right and taps Space every 50 frames: it leaves the ground and
// comes back, once for each tap.
TEST(SpritehostTutorial, Step2KeysMakeTheShipJump) {
    Workspace w;
    const Outcome o = w.run({kTutorial + "2_keys.lua", "--frames", "240", "--out", w.path("run.gif")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("4 jumps\n"), std::string::npos) << o.out;
    runner_test::Gif gif;
    ASSERT_TRUE(runner_test::decodeGif(w.path("run.gif"), gif));
    // At FrameSpeed 1 (16 ms) frames merge so that none shows under 20 ms: 240 frames
    // taken, about 150 written; the shares below are of those.
    ASSERT_EQ(runner_test::gifFramesTaken(o.out, w.path("run.gif")), 240) << o.out;
    const int written = static_cast<int>(gif.frames.size());
    int highest = 240, airborne = 0, shown = 0;
    for (const auto& f : gif.frames) {
        const int top = shipTop(f, gif.width);
        if (top < 0) continue;  // wrapping round past the right edge
        ++shown;
        highest = std::min(highest, top);
        airborne += top < 176;
    }
    EXPECT_GT(shown, written * 5 / 6);
    EXPECT_LT(highest, 176 - 40) << "a jump of about 50 pixels";
    EXPECT_GT(airborne, written / 4);
    EXPECT_LT(airborne, written * 5 / 6) << "it lands again";
}

// After the view has scrolled, the bushes of every third tile are where the world puts
// them, less the distance scrolled; the ship stays 40 pixels from the view's edge.
TEST(SpritehostTutorial, Step3TilesScrollWithTheView) {
    Workspace w;
    const Outcome o = w.run({kTutorial + "3_tiles.lua", "--frames", "150", "--out", w.path("last.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    const int scrolled = firstNumber(o.out, R"(scrolled (\d+))");
    ASSERT_GT(scrolled, 150) << o.out;
    const runner::Image last = runner_test::png(w.path("last.png"));
    ASSERT_EQ(last.width, 320);
    int bushes = 0;
    for (int col = 0; col * 64 < scrolled + 320 + 64; ++col) {
        const int x = col * 64 + 32 - scrolled;
        if (x < 0 || x >= 320) continue;
        EXPECT_EQ(at(last, x, 186), col % 3 == 0 ? kBush : kSky) << "tile column " << col;
        bushes += col % 3 == 0;
        EXPECT_EQ(at(last, x, 194), 0x33CC33u) << "grass at column " << col;
        EXPECT_EQ(at(last, x, 230), 0x996633u) << "earth at column " << col;
    }
    EXPECT_GE(bushes, 1);
}

TEST(SpritehostTutorial, Step4CollisionsCatchStars) {
    Workspace w;
    const Outcome o = w.run({kTutorial + "4_collisions.lua", "--frames", "600"});
    ASSERT_EQ(o.status, 0) << o.err;
    const int caught = firstNumber(o.out, R"(caught (\d+) stars)");
    EXPECT_GE(caught, 1) << o.out;
    EXPECT_EQ(firstNumber(o.out, R"((\d+) collisions raised)"), caught) << o.out;
}

// The game in full: the score is text at the view's corner, and it changes when a star is
// caught; the scene ends with the score it showed.
TEST(SpritehostTutorial, Step5ShowsTheScoreAsText) {
    Workspace w;
    const Outcome o = w.run({kTutorial + "5_score.lua", "--frames", "600", "--out", w.path("game.gif")});
    ASSERT_EQ(o.status, 0) << o.err;
    const int score = firstNumber(o.out, R"(score (\d+), \d+ jumps, 9\.6 s)");
    EXPECT_GE(score, 10) << o.out;
    runner_test::Gif gif;
    ASSERT_TRUE(runner_test::decodeGif(w.path("game.gif"), gif));
    ASSERT_EQ(runner_test::gifFramesTaken(o.out, w.path("game.gif")), 600) << o.out;
    const auto scoreArea = [&](const std::vector<uint32_t>& f) {
        std::vector<uint32_t> area;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 140; ++x) area.push_back(f[static_cast<size_t>(y) * gif.width + x]);
        return area;
    };
    const auto first = scoreArea(gif.frames.front()), last = scoreArea(gif.frames.back());
    EXPECT_GT(std::count(first.begin(), first.end(), kScoreText), 40) << "\"Score 0\"";
    EXPECT_EQ(std::count(first.begin(), first.end(), kScoreText) + std::count(first.begin(), first.end(), 0x003366u),
              static_cast<long>(first.size()))
        << "text and its panel, nothing else";
    EXPECT_NE(first, last) << "the score changed";
}

// The level of the platformer, from its Tiled map: the hero starts at the map's object,
// walks right over the ground tiles and stops at the first brick, which the map's tileset
// marks solid; the view keeps it 100 pixels from its left edge, so has scrolled by 11.
TEST(SpritehostTutorial, Step9ALevelFromTiled) {
    Workspace w;
    const Outcome o = w.run({kTutorial + "9_map.lua", "--frames", "150", "--out", w.path("last.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("the hero is at x = 111, y = 144, on tile 1\n"), std::string::npos) << o.out;
    const runner::Image last = runner_test::png(w.path("last.png"));
    ASSERT_EQ(last.width, 320);
    ASSERT_EQ(last.height, 192);
    EXPECT_EQ(at(last, 2, 2), 0x78B4F0u) << "the map's background colour";
    EXPECT_EQ(at(last, 128 - 11 + 1, 144 + 1), 0xBE5032u) << "the brick at cell (8, 9)";
    EXPECT_EQ(at(last, 100 + 4, 144 + 8), 0x2850DCu) << "the hero, a sprite of the map's tile object, against it";
    EXPECT_EQ(at(last, 2, 160 + 1), 0x3CAA3Cu) << "the grass of the ground layer";
}

// Every frame of a run written as numbered PNGs (--out DIR/), which keep each frame as
// the scene drew it (a GIF merges frames shorter than its smallest delay).
std::vector<runner::Image> everyFrame(const std::string& dir, int count) {
    std::vector<runner::Image> frames;
    for (int k = 1; k <= count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05d.png", k);
        frames.push_back(runner_test::png(dir + name));
        if (frames.back().width == 0) break;
    }
    return frames;
}

// The ship's flame at frame k: its orange pixels, in the frame's rows 184 to 187 (the
// flame's), left and right of the ship's middle.
struct Flame {
    int left = 0, right = 0;
};
Flame flameOf(const std::vector<uint32_t>& frame, int width) {
    int sum = 0, count = 0;
    for (int y = 176; y < 192; ++y)
        for (int x = 0; x < width; ++x)
            if (frame[static_cast<size_t>(y) * width + x] == kShip) sum += x, ++count;
    const int middle = count > 0 ? sum / count : 0;
    Flame f;
    for (int y = 184; y < 188; ++y)
        for (int x = 0; x < width; ++x)
            if (frame[static_cast<size_t>(y) * width + x] == 0xFF8800) (x < middle ? f.left : f.right) += 1;
    return f;
}

// At 12 frames a second on a 60-frame clock each of the four flames shows for 5 frames:
// 8, 16, 24 and 32 orange pixels behind the ship, round and round.
TEST(SpritehostTutorial, Step6TheFlameIsAnimatedFromTheSheet) {
    Workspace w;
    const Outcome o = w.run({kTutorial + "6_animation.lua", "--frames", "40", "--out", w.path("frames") + "/"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("4 frames cut from the sheet\n"), std::string::npos) << o.out;
    const std::vector<runner::Image> frames = everyFrame(w.path("frames"), 40);
    ASSERT_EQ(frames.size(), 40u);
    for (int k = 1; k <= 40; ++k) {
        const Flame f = flameOf(frames[k - 1].pixels, frames[k - 1].width);
        EXPECT_EQ(f.left, 8 * ((k - 1) / 5 % 4 + 1)) << "frame " << k;
        EXPECT_EQ(f.right, 0) << "frame " << k;
    }
}

// Flying right the flame is behind, on the left; after the turn at frame 100 the ship's
// mirrored frames put it on the right. The sun is the 8 x 8 disc four times over.
TEST(SpritehostTutorial, Step7TheShipFacesTheWayItFliesAndTheSunIsScaled) {
    Workspace w;
    const Outcome o = w.run({kTutorial + "7_transforms.lua", "--frames", "130", "--out", w.path("frames") + "/"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("facing left\n"), std::string::npos) << o.out;
    const std::vector<runner::Image> frames = everyFrame(w.path("frames"), 130);
    ASSERT_EQ(frames.size(), 130u);
    const Flame before = flameOf(frames[99].pixels, frames[99].width);
    const Flame after = flameOf(frames[129].pixels, frames[129].width);
    EXPECT_GT(before.left, 0);
    EXPECT_EQ(before.right, 0);
    EXPECT_EQ(after.left, 0);
    EXPECT_GT(after.right, 0);
    const auto& last = frames[129].pixels;
    int sun = 0;
    for (uint32_t p : last) sun += p == 0xFFEE66 ? 1 : 0;
    EXPECT_EQ(sun % 16, 0) << "every pixel of the disc is 4 x 4";
    EXPECT_GT(sun, 16 * 40);
}

// The score stays over every star, also the stars made after it: the step's surface is
// wrapped so that its sprites are seen, and at the end every star lies below the score.
TEST(SpritehostTutorial, Step5KeepsTheScoreOverEveryStar) {
    Workspace w;
    const std::string probe = w.write("probe.lua", R"(
local made, realWindow = {}, Window
function Window(t)
  local win = realWindow(t)
  local proxy = {}
  function proxy:SpriteSurface(fields)
    local surface = win:SpriteSurface(fields)
    local wrapped = setmetatable({}, {
      __index = function(_, k)
        if k == "NewSprite" then
          return function(_, ...) local sp = surface:NewSprite(...) made[#made + 1] = sp return sp end
        end
        local v = surface[k]
        if type(v) == "function" then return function(_, ...) return v(surface, ...) end end
        return v
      end,
      __newindex = function(_, k, v) surface[k] = v end})
    return wrapped
  end
  return setmetatable(proxy, {__index = function(_, k) local v = win[k]
    if type(v) == "function" then return function(_, ...) return v(win, ...) end end return v end})
end
dofile(host.args[1])
local score   -- the sprite made at the top of the view; the ship and the stars are lower
for _, sp in ipairs(made) do if sp.Y == 0 then score = sp end end
assert(score and score.Priority == 10, "the score sprite")
local stars = 0
for i = 2, #made do
  if made[i] ~= score then
    stars = stars + 1
    assert(made[i].Priority < score.Priority, "a star over the score: " .. made[i].Priority)
  end
end
print("stars under the score: " .. stars)
)");
    const Outcome o = w.run({probe, "--frames", "600", "--", kTutorial + "5_score.lua"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(firstNumber(o.out, R"(stars under the score: (\d+))"), 0) << o.out;
}

// Every block of Lua in the tutorial is a piece of the step's scene, word for word, so the
// text cannot teach what the scenes no longer do.
TEST(SpritehostTutorial, TutorialCodeIsTheScenesCode) {
    const std::string text = runner_test::slurp(kDocs + "TUTORIAL.md");
    ASSERT_FALSE(text.empty());
    const std::regex block(R"(## Step (\d)[^\n]*\n[\s\S]*?(?=\n## |$))");
    int steps = 0, blocks = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it) {
        const std::string step = (*it)[1], section = (*it)[0];
        std::string scene;
        // Step 8 records, replays and checks the scene of step 7.
        for (const char* name : {"1_sprite", "2_keys", "3_tiles", "4_collisions", "5_score", "6_animation",
                                 "7_transforms", "7_transforms", "9_map"}) {
            if (name[0] == (step[0] == '8' ? '7' : step[0])) scene = runner_test::slurp(kTutorial + name + ".lua");
        }
        ASSERT_FALSE(scene.empty()) << "step " << step;
        ++steps;
        const std::regex code(R"(```lua\n([\s\S]*?)```)");
        for (auto c = std::sregex_iterator(section.begin(), section.end(), code); c != std::sregex_iterator(); ++c) {
            EXPECT_NE(scene.find((*c)[1]), std::string::npos) << "step " << step << " shows code its scene lacks:\n"
                                                               << (*c)[1];
            ++blocks;
        }
    }
    EXPECT_EQ(steps, 9);
    EXPECT_GE(blocks, 12);
}

TEST(SpritehostTutorial, ApiReferenceIsWhatTheProgramPrints) {
    Workspace w;
    const Outcome o = w.run({"--api-md"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, runner_test::slurp(kDocs + "API.md"))
        << "docs/API.md is out of date: build/native/spritehost --api-md > docs/API.md";
}

}  // namespace
