// Tests of spritehost on scenes, headless: pixels, outputs, errors and the example scenes.
//
// spritehost on scenes, headless: frames against expected pixels, the outputs, the
// binding's errors and the example scenes.
#include <gtest/gtest.h>

#include <png.h>

#include <regex>

#include "tests/runner/harness.h"

namespace {

using runner_test::at;
using runner_test::Outcome;
using runner_test::Workspace;

// A red 10 x 10 sprite moving 4 pixels right per frame over a dark backdrop: frame k
// shows it at x = 4k.
const char* kMover = R"(
local win = Window{width = 200, height = 120}
local s = win:SpriteSurface{left = 0, top = 0, width = 200, height = 120, FrameSpeed = 2}
s.Backdrop = Picture.new(8, 8, 0x003366)
local dot = s:NewSprite(Picture.new(10, 10, 0xFF0000), 0, 50)
function s.NextFrame(surf) dot.X = host.frame * 4 end
s:Run()
print("ran " .. host.frame)
)";

// Both colours are 0xRRGGBB, the form in which at() and the decoded GIF frames give a pixel. They
// repeat the sprite and backdrop colours written in kMover, so a change there has to be made here
// too.
constexpr uint32_t kRed = 0xFF0000, kBack = 0x003366;

// Runs the mover for 12 frames and reads back the one PNG, which holds the last frame. With x = 4
// * 12 = 48 and y = 50, the 10 x 10 sprite covers columns 48 to 57 and rows 50 to 59, so the
// probes sit on its corners and just outside its sides.
TEST(SpritehostFrames, LastFramePngShowsTheSpriteWhereTheScriptPutIt) {
    Workspace w;
    const Outcome o = w.run({w.write("mover.lua", kMover), "--frames", "12", "--out", w.path("last.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    // "ran 12" comes from the script's line after s:Run(), so it shows that Run returned to the
    // script at the frame limit instead of the process simply ending. "12 frames" is not in the
    // script's text and has to come from the runner.
    EXPECT_NE(o.out.find("ran 12"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("12 frames"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "") << "no progress line when stderr is not a terminal";
    const runner::Image img = runner_test::png(w.path("last.png"));
    ASSERT_EQ(img.width, 200);
    ASSERT_EQ(img.height, 120);
    EXPECT_EQ(at(img, 48, 50), kRed);  // frame 12: x = 48
    EXPECT_EQ(at(img, 57, 59), kRed);
    // Frame 11 drew the sprite over columns 44 to 53, so column 47 is red unless the move to 48
    // restored the backdrop. Column 58 is the first one past the right edge, and column 4 was
    // covered by frame 1.
    EXPECT_EQ(at(img, 47, 55), kBack);  // the trail is erased
    EXPECT_EQ(at(img, 58, 55), kBack);
    EXPECT_EQ(at(img, 4, 55), kBack);
}

// The .gif ending of --out selects an animation with one image per frame. Decoded frames are flat
// arrays of width * height colours, so pixel (x, y) is at y * 200 + x.
TEST(SpritehostFrames, GifHoldsEveryFrameAtTheLoopsPace) {
    Workspace w;
    const Outcome o = w.run({w.write("mover.lua", kMover), "--frames", "30", "--out", w.path("run.gif")});
    ASSERT_EQ(o.status, 0) << o.err;
    runner_test::Gif gif;
    ASSERT_TRUE(runner_test::decodeGif(w.path("run.gif"), gif));
    EXPECT_EQ(gif.width, 200);
    EXPECT_EQ(gif.height, 120);
    // This has to be an ASSERT, because the loop below indexes frames up to number 30 and would
    // read past the end of a shorter GIF.
    ASSERT_EQ(gif.frames.size(), 30u);
    for (int k : {1, 2, 15, 30}) {
        // Frames are numbered from 1, as host.frame counts them, while the vector starts at 0.
        const auto& f = gif.frames[k - 1];
        // Row 55 crosses the sprite, and column 4k + 5 lies inside it: for k = 30 the sprite
        // covers columns 120 to 129 and the probe reads 125. Column 4k - 1 is the one just left of
        // it, which the previous frame had painted for k above 1.
        EXPECT_EQ(f[55 * 200 + 4 * k + 5], kRed) << "frame " << k;
        EXPECT_EQ(f[55 * 200 + 4 * k - 1], kBack) << "frame " << k;
    }
    // FrameSpeed 2 is a 33 ms period: 30 frames last about a second.
    int total = 0;
    // GIF delays are whole hundredths of a second, so 33 ms cannot be stored exactly. The sum is
    // checked instead of single delays: 30 * 3.3 is 99, whereas rounding each delay down to 3
    // would give 90 and fail.
    for (int d : gif.delaysCs) total += d;
    EXPECT_NEAR(total, 99, 2);
}

// A path ending in a slash makes --out write one PNG per frame. The same scene is run twice and
// the files compared pixel by pixel, so a scene's frames must depend on the frame count and not on
// the clock.
TEST(SpritehostFrames, DirectoryGetsNumberedPngsAndRunsRepeatExactly) {
    Workspace w;
    const std::string scene = w.write("mover.lua", kMover);
    ASSERT_EQ(w.run({scene, "--frames", "5", "--out", w.path("a/")}).status, 0);
    ASSERT_EQ(w.run({scene, "--frames", "5", "--out", w.path("b/")}).status, 0);
    for (int k = 1; k <= 5; ++k) {
        char name[32];
        // The name must match the runner's pattern exactly: five digits padded with zeros, counted
        // from 1, so the first file is frame_00001.png.
        std::snprintf(name, sizeof name, "frame_%05d.png", k);
        const runner::Image a = runner_test::png(w.path(std::string("a/") + name));
        // The width is asserted before at() reads a pixel, so a frame that did not load ends the
        // test here.
        ASSERT_EQ(a.width, 200) << name;
        EXPECT_EQ(at(a, 4 * k + 5, 55), kRed) << name;
        EXPECT_EQ(a.pixels, runner_test::png(w.path(std::string("b/") + name)).pixels) << name;
    }
    // The limit of 5 is exact: no extra frame is written after the last one.
    EXPECT_FALSE(std::filesystem::exists(w.path("a/frame_00006.png")));
}

// What the script sees: fields, methods, events, PaintTile's g, identity of sprites in
// Collision, host.args and the key names.
TEST(SpritehostBinding, ScriptSeesTheRegisteredApiAndTheHostsSide) {
    Workspace w;
    // The script checks the binding itself with assert, so a broken rule shows up as a non-zero
    // exit with the message in o.err. The 8 x 8 sprites at (10, 10) and (14, 14) overlap in
    // columns and rows 14 to 17 and are in different groups, so one Update must raise exactly one
    // collision. The handler accepts the pair in either order, but the arguments must be the same
    // Lua objects that NewSprite returned, since == compares them by identity.
    const std::string scene = w.write("api.lua", R"(
local win = Window{width = 128, height = 128}
local s = win:SpriteSurface{width = 128, height = 128, FrameSpeed = 3}
assert(s.FrameSpeed == 3 and s.ClickToStop == false)
s.ClickToStop = true
assert(s.ClickToStop == true and s.ClickToClose == true)
s.ClickToStop = false
assert(s.ClickToStop == false)
function s.PaintTile(surf, g, col, row)
  g:fillRect(0, 0, 64, 64, (col + row) % 2 == 0 and 0x00FF00 or 0x0000FF)
  g:fillOval(16, 16, 32, 32, 0xFFFF00)
  assert(g:pixel(32, 32) == 0xFFFF00 and g:pixel(1, 1) ~= nil)
end
local canvas = Picture.new(8, 8)
canvas:line(0, 0, 7, 3, 0x111111)
assert(canvas:pixel(0, 0) == 0x111111 and canvas:pixel(7, 3) == 0x111111 and canvas:pixel(4, 2) == 0x111111)
assert(canvas:pixel(0, 3) == 0xFFFFFF)
canvas:fillOval(0, 4, 4, 4, 0x222222)
assert(canvas:pixel(1, 5) == 0x222222 and canvas:pixel(0, 4) == 0xFFFFFF)
local stamp = Picture.new(2, 1)
stamp:pixel(1, 0, 0x333333)
canvas:drawPicture(stamp, 0, 0, true)
assert(canvas:pixel(0, 0) == 0x111111 and canvas:pixel(1, 0) == 0x333333)
canvas:drawPicture(stamp, 0, 0)
assert(canvas:pixel(0, 0) == 0xFFFFFF)
local pic = Picture.new(8, 8, 0xFF00FF)
assert(pic.width == 8 and pic:pixel(7, 7) == 0xFF00FF and pic:pixel(8, 0) == nil)
local a, b = s:NewSprite(pic, 10, 10), s:NewSprite(pic, 14, 14)
a.Group, b.Group = 1, 2
assert(a.Image == pic and a.X == 10)
local pairs_seen = 0
function s.Collision(surf, x, y)
  assert(surf == s)
  assert((x == a and y == b) or (x == b and y == a))
  pairs_seen = pairs_seen + 1
end
s:Update()
assert(pairs_seen == 1, "collisions: " .. pairs_seen)
assert(s:KeyTest(Key.Left) == false)
print("keys", Key.Left, Key.Right, Key.Up, Key.Down, Key.Space, Key.Escape, Key.Return, Key.Enter, Key.A, Key.D0)
local n = 0
for _ in pairs(Key) do n = n + 1 end
print("count", n, "args", table.concat(host.args, ","), "headless", tostring(host.headless))
)");
    // No frame limit is needed, because the scene calls Update once and never Run. What follows
    // "--" goes to host.args, and "x y" checks that an argument with a space stays one argument.
    const Outcome o = w.run({scene, "--out", w.path("f.png"), "--", "7", "x y"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Lua's print puts tabs between values, so the codes must appear in the order in which the
    // script names the keys.
    EXPECT_NE(o.out.find("keys\t123\t124\t126\t125\t49\t53\t36\t76\t0\t29"), std::string::npos) << o.out;
    // The count goes through pairs(Key), so adding or removing a key name changes this number.
    EXPECT_NE(o.out.find("count\t96\targs\t7,x y\theadless\ttrue"), std::string::npos) << o.out;
    const runner::Image img = runner_test::png(w.path("f.png"));
    ASSERT_EQ(img.width, 128);
    // Two tiles of 64 fit each way in the 128 x 128 surface. PaintTile fills a tile green when col
    // + row is even and blue when it is odd, so the four tiles form a chequerboard. The row 100
    // probe tells the two arguments apart from a handler that ignores row.
    EXPECT_EQ(at(img, 2, 2), 0x00FF00u);     // tile (0, 0)
    EXPECT_EQ(at(img, 2, 100), 0x0000FFu);   // tile (0, 1)
    EXPECT_EQ(at(img, 32, 32), 0xFFFF00u);   // the oval at the middle of tile (0, 0)
    EXPECT_EQ(at(img, 70, 2), 0x0000FFu);    // tile (1, 0)
    EXPECT_EQ(at(img, 70, 70), 0x00FF00u);   // tile (1, 1)
    // Sprite a covers 10 to 17 and b starts at 14, so this point belongs to a alone.
    EXPECT_EQ(at(img, 12, 12), 0xFF00FFu);   // a sprite
}

// An RGBA PNG of 4 x 2: opaque red, half-transparent green, clear, opaque blue; then a
// row of opaque white, black, and two nearly clear pixels.
void writeRgbaPng(const std::string& path) {
    // Four bytes per pixel, in the order red, green, blue, alpha. The alphas 128 and 127 stand on
    // either side of the half-opaque limit, and the clear pixel carries the colour 9, 9, 9, which
    // must not show up in the frame.
    const uint8_t rows[2][16] = {{255, 0, 0, 255, 0, 255, 0, 128, 9, 9, 9, 0, 0, 0, 255, 255},
                                 {255, 255, 255, 255, 0, 0, 0, 255, 50, 60, 70, 127, 1, 2, 3, 10}};
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng needs this order: the output and the header are set first, then the info is written,
    // then the rows from top to bottom, then the end.
    png_init_io(png, f);
    png_set_IHDR(png, info, 4, 2, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (const auto& row : rows) png_write_row(png, row);
    png_write_end(png, info);
    // Destroying the write struct does not close the FILE, so fclose stays necessary. It also
    // flushes the data before the runner opens the picture.
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// A PNG loaded beside the scene: at least half opaque pixels keep their colour, the rest
// become white and so show the backdrop through the sprite.
TEST(SpritehostBinding, PictureLoadKeepsOpaquePixelsAndClearsTheRest) {
    Workspace w;
    writeRgbaPng(w.path("tiny.png"));
    const std::string scene = w.write("load.lua", R"(
local p = Picture.load("tiny.png")
assert(p.width == 4 and p.height == 2)
local win = Window{width = 16, height = 8}
local s = win:SpriteSurface{width = 16, height = 8, Depth = 32}
s.Backdrop = Picture.new(4, 4, 0x123456)
s:NewSprite(p, 2, 3)
s:Update()
)");
    // Run from elsewhere: the picture is found beside its scene.
    const Outcome o = w.run({scene, "--out", w.path("f.png")}, "cd / &&");
    ASSERT_EQ(o.status, 0) << o.err;
    const runner::Image img = runner_test::png(w.path("f.png"));
    ASSERT_EQ(img.width, 16);
    // The alpha 128 pixel comes out as full green, not blended. The first pixel of the second row
    // is opaque white in the file and still shows the backdrop, because white is the transparent
    // colour of a sprite. The alpha 127 and 10 pixels were turned white on loading and so vanish
    // the same way.
    const uint32_t expected[2][4] = {{0xFF0000, 0x00FF00, 0x123456, 0x0000FF}, {0x123456, 0x000000, 0x123456, 0x123456}};
    // The sprite stands at (2, 3), so picture pixel (x, y) is found at (2 + x, 3 + y) in the
    // frame.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(img, 2 + x, 3 + y), expected[y][x]) << x << "," << y;
}

// One failing scene and the error it must print. The positions in expected count lines from the
// start of script, so adding or removing a "\n" there moves them.
struct ErrorCase {
    const char* name;  // test name
    const char* script;
    const char* expected;  // a regular expression the error output must match
};

const ErrorCase kErrors[] = {
    {"HandlerErrorStopsTheLoop",
     "local win = Window{width = 64, height = 64}\n"
     "local s = win:SpriteSurface{width = 64, height = 64}\n"
     "function s.NextFrame(surf)\n"
     "  if host.frame == 5 then local t = nil; return t.x end\n"
     "end\n"
     "s:Run()\n"
     "print('after run')\n",
     R"(scene\.lua:4: attempt to index a nil value \(local 't'\)\nstack traceback:[\s\S]*in method 'Run'[\s\S]*scene\.lua:6: in main chunk)"},
    {"ErrorInCollision",
     "local win = Window{width = 64, height = 64}\n"
     "local s = win:SpriteSurface{width = 64, height = 64}\n"
     "local p = Picture.new(8, 8, 0)\n"
     "local a, b = s:NewSprite(p, 0, 0), s:NewSprite(p, 4, 4)\n"
     "a.Group, b.Group = 1, 2\n"
     "function s.Collision(surf, x, y) error('boom ' .. host.frame) end\n"
     "s:Run()\n",
     R"(scene\.lua:6: boom 1\nstack traceback:)"},
    {"ErrorInPaintTile",
     "local win = Window{width = 64, height = 64}\n"
     "local s = win:SpriteSurface{width = 64, height = 64}\n"
     "function s.PaintTile(surf, g, c, r) g:fillRect(0, 0, 1, 1) end\n"
     "s:Update()\n",
     R"(scene\.lua:3: usage: g:fillRect\(x, y, width, height, colour\))"},
    // Raised while Run builds its buffers: the runner's Stop must end that Run.
    {"ErrorInPaintTileAtRunsFirstPaint",
     "local win = Window{width = 320, height = 240}\n"
     "local s = win:SpriteSurface{left = 0, top = 0, width = 320, height = 240}\n"
     "function s.PaintTile(surf, g, c, r) error('boom') end\n"
     "s:Run()\n"
     "print('after run')\n",
     R"(scene\.lua:3: boom\nstack traceback:[\s\S]*in method 'Run'[\s\S]*scene\.lua:4: in main chunk)"},
    // Raised while an Update inside the loop rebuilds for a new control size.
    {"ErrorInPaintTileAtAnUpdatesFirstPaintInTheLoop",
     "local win = Window{width = 128, height = 128}\n"
     "local s = win:SpriteSurface{width = 64, height = 64}\n"
     "local armed = false\n"
     "function s.PaintTile(surf, g, c, r) if armed then error('late boom ' .. host.frame) end end\n"
     "function s.NextFrame(surf)\n"
     "  if host.frame == 2 then armed = true; surf.SurfaceWidth = 100; surf:Update() end\n"
     "end\n"
     "s:Run()\n"
     "print('after run')\n",
     R"(scene\.lua:4: late boom 2\nstack traceback:[\s\S]*in method 'Update'[\s\S]*in method 'Run')"},
    {"WrongArgumentCount",
     "local win = Window{width = 64, height = 64}\n"
     "local s = win:SpriteSurface{width = 64, height = 64}\n"
     "s:NewSprite(Picture.new(4, 4), 1)\n",
     R"(scene\.lua:3: SpriteSurface\.NewSprite takes 3 argument\(s\), got 2 \(NewSprite\(Image as Picture, X as Integer, Y as Integer\) as Sprite\); a table of the new Sprite's properties may follow them)"},
    {"WrongArgumentType",
     "local win = Window{width = 64, height = 64}\n"
     "local s = win:SpriteSurface{width = 64, height = 64}\n"
     "s:Scroll('left', 0)\n",
     R"(scene\.lua:3: SpriteSurface\.Scroll argument 1 \(dx\) expects an integer, got string)"},
    {"SpriteForPicture",
     "local win = Window{width = 64, height = 64}\n"
     "local s = win:SpriteSurface{width = 64, height = 64}\n"
     "local sp = s:NewSprite(Picture.new(4, 4), 0, 0)\n"
     "s:NewSprite(sp, 0, 0)\n",
     R"(scene\.lua:4: SpriteSurface\.NewSprite argument 1 \(Image\) expects a Picture, got Sprite)"},
    {"UnknownProperty", "local win = Window{}\nlocal s = win:SpriteSurface{}\ns.Speed = 3\n",
     R"(scene\.lua:3: SpriteSurface has no property Speed)"},
    {"GraphicsIsNotAPicture",
     "local win = Window{width = 64, height = 64}\n"
     "local s = win:SpriteSurface{width = 64, height = 64}\n"
     "function s.PaintTile(surf, g, c, r) g:save('tile.png') end\n"
     "s:Update()\n",
     R"(scene\.lua:3: Graphics has no member save)"},
    {"MethodWithDot", "local win = Window{}\nlocal s = win:SpriteSurface{}\ns.Run()\n",
     R"(scene\.lua:3: SpriteSurface\.Run must be called on a SpriteSurface)"},
    {"MissingPicture", "Picture.load('nowhere.png')\n", R"(scene\.lua:1: Picture\.load: nowhere\.png: No such file or directory)"},
    {"CorruptPicture", "Picture.load('corrupt.png')\n", R"(scene\.lua:1: Picture\.load: .*corrupt\.png: corrupt PNG)"},
    {"NotAPicture", "Picture.load('scene.lua')\n", R"(scene\.lua:1: Picture\.load: .*scene\.lua: not a PNG file)"},
    {"SyntaxError", "local x = = 1\n", R"(scene\.lua:1: unexpected symbol)"},
};

// The fixture holds no state and serves to bind the tests to ErrorCase. Each test makes its own
// Workspace, so cases share no files.
class SpritehostErrors : public ::testing::TestWithParam<ErrorCase> {};

// The corrupt PNG is written for each case, whether its script loads it or not. Its length of 18
// is passed explicitly because the bytes contain zeros, which would end a plain C string: 8 of
// signature, 4 of length, 4 of IHDR and 2 of a header that announces 13.
TEST_P(SpritehostErrors, PrintTheScriptPositionAndExitOne) {
    Workspace w;
    // A PNG signature followed by a truncated header.
    w.write("corrupt.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0", 18));
    const ErrorCase& c = GetParam();
    const std::string scene = w.write("scene.lua", c.script);
    // No frame limit: only the runner's Stop ends a loop whose handler failed.
    const Outcome o = w.run({"scene.lua"}, "cd " + runner_test::quote(w.dir().string()) + " &&", 15);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(std::regex_search(o.err, std::regex(c.expected))) << o.err;
    // An error has to unwind the script's main chunk too, so nothing after s:Run() may execute.
    EXPECT_EQ(o.out.find("after run"), std::string::npos);
    // A shell reports a crashed child with this word, which would tell a crash apart from an
    // orderly exit.
    EXPECT_EQ(o.err.find("Segmentation"), std::string::npos);
}

// The generator turns each name into the test's suffix, so names must be unique and made of
// letters and digits, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Table, SpritehostErrors, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

// Loops that a handler ends before they start, or that a handler starts again where no
// frame could end it: each scene ends by itself, with the frames it ran.
TEST(SpritehostLoops, EveryLoopEndsWhereTheScriptEndsIt) {
    // Local to this test. Here name is just a trace label and may contain spaces, unlike the names
    // in kErrors.
    struct Case {
        const char* name;
        const char* body;  // after a 320 x 240 surface s
        const char* printed;
    };
    // The first two never reach a frame, since the handler ends the loop while Run is still
    // painting. The third shows that a Stop during Update is not remembered against the Run that
    // follows. In the fourth, a Run called right after Stop does not revive the loop, so the count
    // stays 3.
    const Case cases[] = {
        {"Stop in the first paint of Run", "function s.PaintTile(surf) surf:Stop() end\ns:Run()\n", "frames 0"},
        {"Close in the first paint of Run", "function s.PaintTile(surf) surf:Close() end\ns:Run()\n", "frames 0"},
        {"Stop in the first paint of Update, then Run",
         "function s.PaintTile(surf) surf:Stop() end\n"
         "function s.NextFrame(surf) if host.frame == 4 then surf:Stop() end end\n"
         "s:Update()\ns:Run()\n",
         "frames 4"},
        {"Stop then Run inside NextFrame",
         "function s.NextFrame(surf) if host.frame == 3 then surf:Stop(); surf:Run() end end\ns:Run()\n", "frames 3"},
        {"Run inside the NextFrame of an Update", "function s.NextFrame(surf) surf:Run() end\ns:Update()\n", "frames 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace w;
        // The body goes between a fixed window and surface and a final print. host.frame is nil
        // when no frame has run, hence the "or 0", without which the concatenation would raise an
        // error.
        const std::string scene = w.write("loop.lua", std::string("local win = Window{width = 320, height = 240}\n"
                                                                  "local s = win:SpriteSurface{width = 320, height = 240}\n") +
                                                          c.body + "print('frames ' .. (host.frame or 0))\n");
        // The limit of 10 is above every count in the table, so a scene that obeys its handlers
        // ends before reaching it.
        const Outcome o = w.run({scene, "--frames", "10"}, "", 15);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(c.printed), std::string::npos) << o.out << o.err;
    }
}

// Exit status 2 means the command line was refused, and 1 means that the scene could not be found
// or failed.
TEST(SpritehostOptions, BadOptionsPrintUsage) {
    Workspace w;
    const std::string scene = w.write("mover.lua", kMover);
    // The first list is spelled out as a vector so that the element type can be deduced, and the
    // others convert to it. They cover an unknown option, a negative count, no arguments, an
    // unsupported picture ending and a scale out of range.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{scene, "--bogus"}, {scene, "--frames", "-3"}, {}, {scene, "--out", w.path("x.bmp")},
          {scene, "--scale", "99"}}) {
        const Outcome o = w.run(args);
        // back() is undefined on an empty vector, so the case without arguments needs the check in
        // the message.
        EXPECT_EQ(o.status, 2) << (args.empty() ? "" : args.back()) << o.err;
        EXPECT_FALSE(o.err.empty());
    }
    // This command line is well formed, so the missing file is reported as a failure with its name
    // and not as a usage error.
    const Outcome missing = w.run({w.path("absent.lua")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("absent.lua: no such scene file"), std::string::npos) << missing.err;
}

// A frame of more than 256 colours is quantised: every pixel stays within half a step of
// the old fixed 6 x 7 x 6 colour cube of its colour.
TEST(SpritehostFrames, RichFramesKeepTheirColoursInTheGif) {
    Workspace w;
    // Red is 4x and green is 8y, so each of the 64 * 32 = 2048 pixels has its own colour, eight
    // times what a 256-colour GIF palette can hold. The largest channel values are 252, 248 and
    // 188, so none spills into its neighbour when shifted.
    const std::string scene = w.write("rich.lua", R"(
local win = Window{width = 64, height = 32}
local s = win:SpriteSurface{width = 64, height = 32, Depth = 32}
local back = Picture.new(64, 32)
for y = 0, 31 do for x = 0, 63 do back:pixel(x, y, (x * 4) << 16 | (y * 8) << 8 | ((x + y) * 2)) end end
s.Backdrop = back
s:Update()
)");
    ASSERT_EQ(w.run({scene, "--out", w.path("rich.gif")}).status, 0);
    // A second run of the same scene into a PNG gives the exact colours to measure the GIF
    // against.
    ASSERT_EQ(w.run({scene, "--out", w.path("rich.png")}).status, 0);
    runner_test::Gif gif;
    ASSERT_TRUE(runner_test::decodeGif(w.path("rich.gif"), gif));
    ASSERT_EQ(gif.frames.size(), 1u);
    const runner::Image exact = runner_test::png(w.path("rich.png"));
    // Checks the reference itself before it is used: at (10, 5) red is 10 * 4 = 40, green 5 * 8 =
    // 40 and blue (10 + 5) * 2 = 30.
    ASSERT_EQ(at(exact, 10, 5), uint32_t{40 << 16 | 40 << 8 | 30});
    int worst = 0;
    for (int i = 0; i < 64 * 32; ++i) {
        // Each channel is compared by itself, and the largest difference over the whole frame is
        // kept. Comparing the packed values would let a red error swamp the others.
        for (int shift : {16, 8, 0}) {
            const int a = (gif.frames[0][i] >> shift) & 0xFF, b = (exact.pixels[i] >> shift) & 0xFF;
            worst = std::max(worst, std::abs(a - b));
        }
    }
    // Six levels over 0 to 255 are 255 / 5 = 51 apart, so half a step is 25.5, rounded up to 26.
    // The seven levels of green are closer together and stay within the same bound.
    EXPECT_LE(worst, 26);
}

// The example scenes, as users run them.
TEST(SpritehostExamples, GamePlaysItselfHeadlessIntoAGif) {
    Workspace w;
    // SS_EXAMPLES is a string literal macro, joined to the file name by the compiler.
    const Outcome o = w.run({SS_EXAMPLES "/game.lua", "--frames", "240", "--out", w.path("demo.gif")});
    ASSERT_EQ(o.status, 0) << o.err;
    std::smatch m;
    // The match keeps iterators into o.out instead of copies, so o must outlive m. The group
    // captures the collision count from the runner's summary line.
    ASSERT_TRUE(std::regex_search(o.out, m, std::regex(R"(240 frames in [0-9.]+ s \([0-9.]+ fps\), (\d+) collisions raised)")))
        << o.out;
    EXPECT_GT(std::stoi(m[1]), 0) << "the autopilot hits rocks";
    runner_test::Gif gif;
    ASSERT_TRUE(runner_test::decodeGif(w.path("demo.gif"), gif));
    EXPECT_EQ(gif.width, 480);
    EXPECT_EQ(gif.height, 360);
    // Guards the reads of frames[0] and frames[239] below.
    ASSERT_EQ(gif.frames.size(), 240u);
    const auto& first = gif.frames[0];
    // The index is row * 480 + column, so this reads (8, 8) and the next line (240, 318), at the
    // middle of the width.
    EXPECT_EQ(first[8 * 480 + 8], 0x66FF66u);      // the score's first digit
    EXPECT_EQ(first[318 * 480 + 240], 0x6666CCu);  // the ship's hull, where it starts
    // A scene that froze after its first frame would still pass the checks above.
    EXPECT_NE(gif.frames[0], gif.frames[239]);
}

TEST(SpritehostExamples, ScrollerPaintsTerrainAsItScrolls) {
    Workspace w;
    const Outcome o = w.run({SS_EXAMPLES "/scroller.lua", "--frames", "64", "--out", w.path("s/")});
    ASSERT_EQ(o.status, 0) << o.err;
    const runner::Image first = runner_test::png(w.path("s/frame_00001.png"));
    const runner::Image last = runner_test::png(w.path("s/frame_00064.png"));
    // Both widths are asserted because the loop below reads columns up to 399 in each picture.
    ASSERT_EQ(first.width, 400);
    ASSERT_EQ(last.width, 400);
    EXPECT_EQ(at(first, 200, 2), 0x3366CCu);     // sky
    EXPECT_EQ(at(first, 200, 236), 0x663300u);   // earth
    // 2 pixels per frame: frame 64 has moved 126 pixels past frame 1 (the ground only).
    for (int y : {150, 180, 200, 230}) {
        // The shift is 2 * (64 - 1) = 126, so what frame 64 shows at x was at x + 126 in frame 1.
        // Stopping before 400 - 126 = 274 keeps that column inside the picture: the last sample, x
        // = 273, reads column 399.
        for (int x = 0; x < 400 - 126; x += 7) {
            const uint32_t later = at(last, x, y), earlier = at(first, x + 126, y);
            // The sky does not move with the ground, so a point that shows sky in the last frame
            // cannot be compared by shifting.
            if (later == 0x3366CCu || later == 0x3399CCu || later == 0x66CCFFu || later == 0x99CCFFu) continue;  // sky
            // A cloud can cover the point in either frame, so both are tested.
            if (earlier == 0xFFFFCCu || later == 0xFFFFCCu) continue;  // clouds drift on their own
            EXPECT_EQ(later, earlier) << x << "," << y;
        }
    }
}

// The scene's own line must repeat 321, which shows that the value after "--" reached the script
// and set the number of sprites.
TEST(SpritehostExamples, StressTakesItsCountFromTheArguments) {
    Workspace w;
    const Outcome o = w.run({SS_EXAMPLES "/stress.lua", "--frames", "20", "--out", w.path("st.png"), "--", "321"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("321 sprites, 20 frames"), std::string::npos) << o.out;
    EXPECT_EQ(runner_test::png(w.path("st.png")).width, 480);
}

}  // namespace

namespace {

// Script code that misuses what it is given must end in a Lua error or carry on, never
// in a crash, and never leave a loop running.
TEST(SpritehostRobustness, MisuseInsideHandlersIsSafe) {
    Workspace w;
    const std::string scene = w.write("misuse.lua", R"(
local win = Window{width = 96, height = 96}
local s = win:SpriteSurface{width = 96, height = 96}
local saved
function s.PaintTile(surf, g, col, row) saved = g end
local p = Picture.new(8, 8, 0)
local a = s:NewSprite(p, 0, 0)
a:Close()
local closedOk, closedErr = pcall(function() a.X = 5 end)  -- a closed sprite refuses writes
assert(not closedOk and closedErr:find("closed"), closedErr)
function s.NextFrame(surf)
  surf:Run()                              -- nested: returns at once
  surf:Update()                           -- no NextFrame again from inside it
  local ok, err = pcall(function() saved:fillRect(0, 0, 4, 4, 0) end)
  assert(not ok and err:find("only within the handler"), err)
  ok, err = pcall(function() surf:KeyTest("x") end)
  assert(not ok and err:find("KeyTest argument 1"), err)
end
s:Run()
print("frames " .. host.frame)
)");
    const Outcome o = w.run({scene, "--frames", "10"}, "", 30);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("frames 10"), std::string::npos) << o.out << o.err;
}

TEST(SpritehostRobustness, CatchingTheEndInTheScriptRunsNoMoreFrames) {
    Workspace w;
    const std::string scene = w.write("catch.lua", R"(
local win = Window{width = 64, height = 64}
local s = win:SpriteSurface{width = 64, height = 64}
function s.NextFrame(surf) if host.frame == 3 then error("first failure") end end
for i = 1, 100000 do pcall(function() s:Run() end) end
print("after loop, frames " .. host.frame)
)");
    const Outcome o = w.run({scene}, "", 30);
    // The script reaches its end normally, yet the exit status still reports the failure it
    // caught.
    EXPECT_EQ(o.status, 1);
    // The message must be printed although the script's own pcall caught the error and never
    // showed it.
    EXPECT_NE(o.err.find("catch.lua:4: first failure"), std::string::npos) << o.err;
    // The script may go on after catching the end, but no module routine runs again.
    EXPECT_NE(o.out.find("after loop, frames 3"), std::string::npos) << o.out;
}

// The frame limit met in a frame a handler drove itself ends the scene; a script that
// catches that end calls no routine of the module any more: not a control's setter, nor a
// sprite's (the controls are closed by then, and a closed control's setter would take a
// reference to the picture that nothing gives back).
TEST(SpritehostFrames, AfterTheFrameLimitACaughtEndCallsNoSetter) {
    Workspace w;
    const std::string scene = w.write("caught.lua", R"(
local win = Window{width = 139, height = 139}
local s = win:SpriteSurface{width = 139, height = 139, FrameSpeed = 0}
local pic = Picture.new(19, 19, 0xFF0000)
local sprite = s:NewSprite(pic, 10, 10)
function s.PaintTile(s) s:Update() end
s.ScrollY = 2
print("frames " .. host.frame)
print("scroll", (pcall(function() s:Scroll(136, 98) end)))
print("backdrop", (pcall(function() s.Backdrop = pic end)))
print("image", (pcall(function() sprite.Image = pic end)))
)");
    const Outcome o = w.run({scene, "--frames", "19"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("frames 19\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("scroll\tfalse\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("backdrop\tfalse\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("image\tfalse\n"), std::string::npos) << o.out;
}

}  // namespace
