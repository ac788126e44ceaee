// Tests of what a newcomer reaches for in a first scene, headless.
//
// What a newcomer reaches for in a first scene, headless: text, the mouse, time, key
// presses, runs that end by themselves or on a signal, and pictures the collector frees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "tests/runner/harness.h"
#include "tests/runner/live.h"

namespace {

using runner_test::at;
using runner_test::Outcome;
using runner_test::Workspace;

// Text on a picture saved as it is, and on the tiles of a surface: the widths the script
// got back are printed.
const char* kText = R"(
local p = Picture.new(160, 40, 0x000033)
local small = p:text(2, 2, "Score 120", 0xFFFF00)
local big = p:text(2, 2, "Score 120", 0xFFFF00, 32)
local narrow, wide = Picture.new(1, 1):text(0, 0, "iiii", 0), Picture.new(1, 1):text(0, 0, "MMMM", 0)
local number = Picture.new(1, 1):text(0, 0, 120, 0)
local lines = Picture.new(1, 1):text(0, 0, "ab\nabcd", 0)
local empty = p:text(0, 0, "", 0xFF0000)
print("widths", small, big, narrow, wide, number, lines, Picture.new(1, 1):text(0, 0, "abcd", 0), empty)
p:save("text.png")
local q = Picture.new(60, 30, 0x000033)
q:text(2, 2, "Ab", 0x00FF00, 20)
q:save("small.png")
local win = Window{width = 128, height = 64}
local s = win:SpriteSurface{width = 128, height = 64, Depth = 32}
function s.PaintTile(surf, g, col, row)
  g:clear(0x000000)
  print("tile", col, row, g:text(4, 4, "T" .. col, 0xFF0000, 20))
end
s:Update()
)";

// The colours of an image, with how many pixels have each.
std::map<uint32_t, int> colours(const runner::Image& image) {
    std::map<uint32_t, int> out;
    for (uint32_t p : image.pixels) ++out[p];
    return out;
}

TEST(SpritehostText, DrawsGlyphsInTheColourAskedAndReturnsTheWidth) {
    Workspace w;
    const std::string scene = w.write("text.lua", kText);
    const Outcome o = w.run({scene, "--out", w.path("frame.png")}, "cd " + runner_test::quote(w.dir().string()) + " &&");
    ASSERT_EQ(o.status, 0) << o.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(o.out, m, std::regex(R"(widths\t(\d+)\t(\d+)\t(\d+)\t(\d+)\t(\d+)\t(\d+)\t(\d+)\t(\d+))")))
        << o.out;
    const int small = std::stoi(m[1]), big = std::stoi(m[2]), narrow = std::stoi(m[3]), wide = std::stoi(m[4]);
    const int number = std::stoi(m[5]), lines = std::stoi(m[6]), abcd = std::stoi(m[7]), empty = std::stoi(m[8]);
    EXPECT_GT(small, 50);
    EXPECT_LT(small, 120);
    EXPECT_NEAR(big, 2 * small, 6) << "twice the size, twice the width";
    EXPECT_GT(wide, 2 * narrow) << "a proportional font";
    EXPECT_GT(number, 0) << "a number is drawn as its digits";
    EXPECT_EQ(lines, abcd) << "the widest line";
    EXPECT_EQ(empty, 0);

    // One bit per pixel: the ink is exactly the colour asked for, nothing in between.
    const runner::Image text = runner_test::png(w.path("text.png"));
    ASSERT_EQ(text.width, 160);
    const auto used = colours(text);
    EXPECT_EQ(used.size(), 2u);
    EXPECT_GT(used.count(0xFFFF00) ? used.at(0xFFFF00) : 0, 200);
    // The big text's ink lies within its line: from x = 2, no further right than its width
    // allows, and below y = 2.
    for (int y = 0; y < text.height; ++y)
        for (int x = 0; x < text.width; ++x)
            if (at(text, x, y) == 0xFFFF00u) {
                EXPECT_GE(x, 2);
                EXPECT_LT(x, 2 + big + 2);
                EXPECT_GE(y, 2);
            }

    // The same on a tile: every tile's text shows in the frame, in red.
    EXPECT_NE(o.out.find("tile\t0\t0\t"), std::string::npos) << o.out;
    const runner::Image frame = runner_test::png(w.path("frame.png"));
    ASSERT_EQ(frame.width, 128);
    for (int tile : {0, 1}) {
        int red = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 64 * tile; x < 64 * tile + 40; ++x) red += at(frame, x, y) == 0xFF0000u;
        EXPECT_GT(red, 30) << "tile " << tile;
    }
}

// The pixels depend on the font and FreeType alone: runs repeat byte for byte, also with
// FreeType's own settings changed in the environment.
TEST(SpritehostText, RepeatsExactlyWhateverTheEnvironment) {
    Workspace w;
    const std::string scene = w.write("text.lua", kText);
    const std::string in = "cd " + runner_test::quote(w.dir().string()) + " && ";
    std::set<std::string> seen;
    for (const char* env : {"", "FREETYPE_PROPERTIES=truetype:interpreter-version=35",
                            "FREETYPE_PROPERTIES=truetype:interpreter-version=38", "FONTCONFIG_FILE=/dev/null"}) {
        ASSERT_EQ(w.run({scene}, in + env).status, 0) << env;
        seen.insert(runner_test::slurp(w.path("small.png")) + runner_test::slurp(w.path("text.png")));
    }
    EXPECT_EQ(seen.size(), 1u);
    // "Ab" at 20 pixels, as DejaVu Sans draws it here: a known count of ink pixels.
    const auto used = colours(runner_test::png(w.path("small.png")));
    ASSERT_EQ(used.size(), 2u);
    EXPECT_GT(used.at(0x00FF00), 80);
}

struct ErrorCase {
    const char* name;
    const char* script;
    const char* expected;  // a regular expression the error output must match
};

const ErrorCase kErrors[] = {
    {"MissingFontNamesTheFile", "Picture.new(8, 8):text(0, 0, 'x', 0, 12, 'fonts/Gone.ttf')\n",
     R"(scene\.lua:1: text: fonts/Gone\.ttf: no such font file)"},
    {"NotAFontNamesTheFile", "Picture.new(8, 8):text(0, 0, 'x', 0, nil, 'scene.lua')\n",
     R"(scene\.lua:1: text: scene\.lua: not a font FreeType can scale)"},
    {"SizeOutOfRange", "Picture.new(8, 8):text(0, 0, 'x', 0, 0)\n", R"(scene\.lua:1: text: size must be 1 to 512 pixels)"},
    {"TextIsNotAString", "Picture.new(8, 8):text(0, 0, {}, 0)\n", R"(scene\.lua:1: text expects a string to draw, got table)"},
    {"ColourMissing", "Picture.new(8, 8):text(0, 0, 'x')\n", R"(scene\.lua:1: usage: g:text\(x, y, s, colour)"},
    {"PressedTakesAKey", "host.pressed('space')\n",
     R"(scene\.lua:1: host\.pressed takes a key code \(Key\.Space\), a pad button \("pad1\.a"\) or a mouse button \("mouse1"\), got "space" \(pads are pad1 to pad4, buttons a, b, x, y, back)"},
    {"PressedTakesAWholeKeyCode", "host.pressed(Key.Space + 0.5)\n", R"(scene\.lua:1: host\.pressed key expects an integer, got a number with a fraction)"},
};

class SpritehostFirstHourErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SpritehostFirstHourErrors, NameWhatIsWrong) {
    Workspace w;
    const std::string scene = w.write("scene.lua", GetParam().script);
    const Outcome o = w.run({"scene.lua"}, "cd " + runner_test::quote(w.dir().string()) + " &&", 15);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(std::regex_search(o.err, std::regex(GetParam().expected))) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Table, SpritehostFirstHourErrors, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

// Time, the mouse and key presses as a frame handler sees them, headless. FrameSpeed 3 is
// a 50 ms period: the manual clock makes every frame exactly that far from the one before.
TEST(SpritehostInput, TimeMouseAndPressesFollowTheFrames) {
    Workspace w;
    const std::string scene = w.write("input.lua", R"(
local win = Window{width = 64, height = 64}
local s = win:SpriteSurface{width = 64, height = 64, FrameSpeed = 3}
assert(host.time == 0 and host.dt == 0 and host.mouse.x == 0 and host.mouse.left == false)
host.mouse.x, host.mouse.y, host.mouse.left = 12, 34, true
host.press(Key.Space)                 -- before the first frame: seen by it
function s.NextFrame(surf)
  local seen, count = host.pressed(Key.Space)
  print(string.format("frame %d time %.3f dt %.3f mouse %d %d %s space %s %d held %s enter %s",
    host.frame, host.time, host.dt, host.mouse.x, host.mouse.y, tostring(host.mouse.left),
    tostring(seen), count, tostring(surf:KeyTest(Key.Space)), tostring(host.pressed(Key.Enter))))
  if host.frame == 2 then host.press(Key.Space); host.press(Key.Space) end
  if host.frame == 3 then host.press(Key.Return) end
  assert(host.pressed(Key.Space) == seen, "the same answer all through a frame")
end
s:Run()
)");
    const Outcome o = w.run({scene, "--frames", "5"});
    ASSERT_EQ(o.status, 0) << o.err;
    const char* expected[] = {
        "frame 1 time 0.001 dt 0.000 mouse 12 34 true space true 1 held false enter false",
        "frame 2 time 0.051 dt 0.050 mouse 12 34 true space false 0 held false enter false",
        "frame 3 time 0.101 dt 0.050 mouse 12 34 true space true 2 held false enter false",
        // Return and keypad Enter are one key to the keyboard, as for KeyTest.
        "frame 4 time 0.151 dt 0.050 mouse 12 34 true space false 0 held false enter true",
        "frame 5 time 0.201 dt 0.050 mouse 12 34 true space false 0 held false enter false",
    };
    for (const char* line : expected) EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
}

// A scene that never stops: headless it ends after 3,600 frames and says so; --frames sets
// another limit, without the line.
TEST(SpritehostSafety, EndlessHeadlessRunsEndAtTheLimit) {
    Workspace w;
    const std::string scene = w.write("endless.lua", R"(
local win = Window{width = 32, height = 32}
local s = win:SpriteSurface{width = 32, height = 32, FrameSpeed = 0}
s:Run()
print("after run " .. host.frame)
)");
    const Outcome unlimited = w.run({scene, "--out", w.path("e.gif")});
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;
    EXPECT_NE(unlimited.out.find("after run 3600\n"), std::string::npos) << unlimited.out;
    EXPECT_NE(unlimited.out.find("spritehost: stopped after 3600 frames, the limit of a headless run"), std::string::npos)
        << unlimited.out;
    runner_test::Gif gif;
    ASSERT_TRUE(runner_test::decodeGif(w.path("e.gif"), gif));
    // Frames of 1 ms merge (no GIF frame shows under 20 ms): every one of them is in it.
    EXPECT_EQ(runner_test::gifFramesTaken(unlimited.out, w.path("e.gif")), 3600) << unlimited.out;
    EXPECT_NEAR(static_cast<double>(gif.frames.size()), 180, 2) << "3.6 s of frames of 20 ms";

    const Outcome chosen = w.run({scene, "--frames", "40"});
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_NE(chosen.out.find("after run 40\n"), std::string::npos) << chosen.out;
    EXPECT_EQ(chosen.out.find("stopped"), std::string::npos) << chosen.out;

    // A script that drives the frames itself ends at the limit as well, as a finished scene.
    const std::string driven = w.write("driven.lua", R"(
local win = Window{width = 32, height = 32}
local s = win:SpriteSurface{width = 32, height = 32}
while true do s:Update() end
print("never")
)");
    const Outcome own = w.run({driven, "--frames", "7", "--out", w.path("d.gif")});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.out.find("never"), std::string::npos) << own.out;
    EXPECT_NE(own.out.find("spritehost: 7 frames"), std::string::npos) << own.out;
    runner_test::Gif drivenGif;
    ASSERT_TRUE(runner_test::decodeGif(w.path("d.gif"), drivenGif));
    EXPECT_EQ(runner_test::gifFramesTaken(own.out, w.path("d.gif")), 7) << own.out;
    EXPECT_GE(drivenGif.frames.size(), 1u);
}

// SIGINT and SIGTERM finish what was written and print the summary: the GIF has its
// trailer, the MP4 its index, the WAV its sizes, every PNG so far is whole; 128 + the first
// signal is the exit status. The first signal ends Run as Stop would, and the script's lines
// after it run; a scene busy in a loop of its own (in a coroutine too) takes a second, which
// cuts the script and still finishes every file.
struct SignalCase {
    const char* name;
    int signal;
    const char* out;    // --out
    bool busyInLua;     // the script spins in Lua instead of in Run: a second signal ends it
    const char* within = "main";  // where it runs: "main", or a coroutine "resumed" or "wrapped"
};

const SignalCase kSignals[] = {
    {"InterruptFinishesTheGif", SIGINT, "run.gif", false},
    {"TerminateFinishesTheGif", SIGTERM, "run.gif", false},
    {"TerminateKeepsThePngs", SIGTERM, "frames/", false},
    {"InterruptEndsALuaLoop", SIGINT, "run.gif", true},
    {"InterruptEndsALoopInAResumedCoroutine", SIGINT, "run.gif", true, "resumed"},
    {"TerminateEndsALoopInAWrappedCoroutine", SIGTERM, "run.gif", true, "wrapped"},
    {"InterruptEndsARunInAWrappedCoroutine", SIGINT, "run.gif", false, "wrapped"},
};

class SpritehostSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SpritehostSignals, FinishTheOutputAndExitWith128PlusTheSignal) {
    const SignalCase& c = GetParam();
    Workspace w;
    const std::string scene = w.write("scene.lua", R"(
io.stdout:setvbuf("line")
local win = Window{width = 48, height = 32}
local s = win:SpriteSurface{width = 48, height = 32, FrameSpeed = 2}
local dot = s:NewSprite(Picture.new(4, 4, 0xFF0000), 0, 10)
function s.NextFrame(surf)
  dot.X = host.frame % 44
  if host.frame == 20 then print("running") end
end
local function play()
  if host.args[1] == "busy" then
    for i = 1, 20 do s:Update() end
    print("running")
    while true do end
  end
  s:Run()
  print("after run")
end
if host.args[2] == "resumed" then
  local co = coroutine.create(play)
  coroutine.resume(co)
  print("after run, the coroutine " .. coroutine.status(co))
elseif host.args[2] == "wrapped" then
  coroutine.wrap(play)()
  print("after run, the coroutine returned")
else
  play()
end
)");
    const bool gif = std::string(c.out) == "run.gif";
    std::vector<std::string> args{scene, "--frames", "0", "--out", w.path(c.out)};
    if (gif) args.insert(args.end(), {"--out", w.path("run.mp4"), "--audio", w.path("run.wav")});
    args.insert(args.end(), {"--", c.busyInLua ? "busy" : "run", c.within});
    runner_test::LiveRun run("", args, w.path("log"));
    ASSERT_TRUE(runner_test::waitForText(w.path("log"), "running", std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.signal(c.signal);
    if (c.busyInLua) {
        EXPECT_EQ(run.wait(std::chrono::milliseconds(500)), -1) << "the script's own loop runs on after one signal";
        run.signal(c.signal);
    }
    EXPECT_EQ(run.wait(std::chrono::seconds(20)), 128 + c.signal);
    const std::string log = runner_test::slurp(w.path("log"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(stopped by SIG(INT|TERM) after (\d+) frames)"))) << log;
    const int frames = std::stoi(m[2]);
    EXPECT_GE(frames, 20);
    EXPECT_NE(log.find(std::to_string(frames) + " frames in "), std::string::npos) << log;
    if (c.busyInLua) {
        EXPECT_EQ(log.find("after run"), std::string::npos) << "a second signal cuts the script";
    } else {
        EXPECT_NE(log.find("after run"), std::string::npos) << "the lines after Run run: " << log;
    }
    if (gif) {
        const std::string mp4 = runner_test::slurp(w.path("run.mp4"));
        EXPECT_NE(mp4.find("moov"), std::string::npos) << "the MP4's index";
        const std::string wav = runner_test::slurp(w.path("run.wav"));
        ASSERT_GT(wav.size(), 44u);
        const uint32_t dataBytes = uint8_t(wav[40]) | uint8_t(wav[41]) << 8 | uint8_t(wav[42]) << 16 | uint32_t(uint8_t(wav[43])) << 24;
        EXPECT_EQ(dataBytes, wav.size() - 44) << "the WAV header's sizes";
    }
    if (gif) {
        const std::string bytes = runner_test::slurp(w.path(c.out));
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.back(), ';') << "the GIF trailer";
        runner_test::Gif gif;
        ASSERT_TRUE(runner_test::decodeGif(w.path(c.out), gif));
        // Every frame is in it, those that came too soon to show merged into the one before.
        EXPECT_EQ(runner_test::gifFramesTaken(log, w.path(c.out)), frames) << log;
        EXPECT_GE(gif.frames.size(), 1u);
    } else {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", frames);
        EXPECT_EQ(runner_test::png(w.path(std::string(c.out) + name)).width, 48) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SpritehostSignals, ::testing::ValuesIn(kSignals),
                         [](const ::testing::TestParamInfo<SignalCase>& i) { return std::string(i.param.name); });

// After a script error the files that were finished are still named as written (the
// error first, on stderr); a file whose writing failed is not (full_disk_test.cpp).
TEST(SpritehostSignals, AfterAScriptErrorTheFinishedFilesAreNamed) {
    Workspace w;
    const std::string scene = w.write("late.lua", R"(
local win = Window{width = 32, height = 24}
local s = win:SpriteSurface{width = 32, height = 24, FrameSpeed = 2}
s:Run()
error("after the run")
)");
    const Outcome o = w.run({scene, "--frames", "5", "--out", w.path("a.gif"), "--out", w.path("a.mp4")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("late.lua:5: after the run"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("spritehost: wrote " + w.path("a.gif") + " (5 frames, 32 x 24)"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("spritehost: wrote " + w.path("a.mp4") + " (5 frames, 32 x 24)"), std::string::npos) << o.out;
    runner_test::Gif gif;
    EXPECT_TRUE(runner_test::decodeGif(w.path("a.gif"), gif));
}

// SIGINT and SIGTERM never land on a thread of the platform's or of a library: every
// thread of spritehost blocks them, and one of its own takes them (sigwait, which unblocks
// them for that thread alone while it waits).
TEST(SpritehostSignals, EveryThreadBlocksThemAndOneTakesThem) {
    Workspace w;
    const std::string scene = w.write("busy.lua", R"(
io.stdout:setvbuf("line")
local win = Window{width = 640, height = 480}
local s = win:SpriteSurface{width = 640, height = 480}
local ball = Picture.new(64, 64)
ball:fillOval(0, 0, 64, 64, 0xFF3333)
local sprites = {}
for i = 1, 60 do sprites[i] = s:NewSprite(ball, i * 9, i * 7) end
function s.NextFrame()
  for i, sp in ipairs(sprites) do sp.X = (sp.X + i) % 640 end
  s:Scroll(3, 1)
  if host.frame == 30 then print("running") end
end
s:Run()
)");
    runner_test::LiveRun run("", {scene, "--frames", "0", "--out", w.path("a.mp4")}, w.path("log"));
    ASSERT_TRUE(runner_test::waitForText(w.path("log"), "running", std::chrono::seconds(20)));
    const std::string tasks = "/proc/" + std::to_string(run.pid()) + "/task";
    int threads = 0, workers = 0, takers = 0;
    for (const auto& t : std::filesystem::directory_iterator(tasks)) {
        const std::string status = runner_test::slurp(t.path() / "status");
        const size_t at = status.find("SigBlk:");
        if (at == std::string::npos) continue;  // gone meanwhile
        ++threads;
        const unsigned long long blocked = std::stoull(status.substr(at + 7), nullptr, 16);
        const std::string name = runner_test::slurp(t.path() / "comm");
        workers += name.rfind("blit worker", 0) == 0;
        if (name == "signals\n") {
            ++takers;
            continue;
        }
        EXPECT_TRUE(blocked & (1ull << (SIGINT - 1))) << "thread " << name;
        EXPECT_TRUE(blocked & (1ull << (SIGTERM - 1))) << "thread " << name;
    }
    EXPECT_GE(threads, 3);
    EXPECT_GE(workers, 1) << "the platform's workers are running";
    EXPECT_EQ(takers, 1);
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(std::chrono::seconds(20)), 128 + SIGTERM);
}

// Files that cannot be finished within 2 s of a second signal (here a GIF written into a
// pipe nobody reads, so its writes block) are deleted and named, and the process ends.
TEST(SpritehostSignals, FilesNotFinishedSoonAfterASecondSignalAreDeletedAndNamed) {
    Workspace w;
    const std::string scene = w.write("noise.lua", R"(
io.stdout:setvbuf("line")
local win = Window{width = 200, height = 200}
local s = win:SpriteSurface{width = 200, height = 200}
local p = Picture.new(200, 200)
for y = 0, 199 do for x = 0, 199 do p:pixel(x, y, (x * 7 + y * 13) % 256 * 0x010101 ~ (x * y) % 256) end end
s.Backdrop = p
function s.NextFrame() if host.frame == 1 then print("running") end end
s:Run()
)");
    const std::string fifo = w.path("stuck.gif");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    runner_test::LiveRun run("", {scene, "--frames", "0", "--out", fifo}, w.path("log"));
    const int reader = open(fifo.c_str(), O_RDONLY);  // opened, never read: the pipe fills
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(runner_test::waitForText(w.path("log"), "running", std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pipe's 64 KiB are full
    run.signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // two signals at once would be one
    run.signal(SIGINT);
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(run.wait(std::chrono::seconds(10)), 128 + SIGINT);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    close(reader);
    EXPECT_GT(waited, 1.5) << "the files had 2 s to be finished";
    EXPECT_LT(waited, 5.0);
    EXPECT_NE(runner_test::slurp(w.path("log.err")).find(fifo + " was not finished; deleted"), std::string::npos)
        << runner_test::slurp(w.path("log.err"));
    EXPECT_FALSE(std::filesystem::exists(fifo));
}

// The peak resident memory of spritehost after a scene made and dropped 50,000 pictures of
// 64 x 64 (16 KiB of pixels each, 800 MB in all), read by the scene itself.
TEST(SpritehostMemory, DroppedPicturesAreCollectedAsTheyPileUp) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: peak memory says nothing here";
#endif
    Workspace w;
    const std::string scene = w.write("pictures.lua", R"(
for i = 1, 50000 do
  local p = Picture.new(64, 64, i % 0xFFFFFF)
  p:pixel(1, 1, 0)
end
for line in io.lines("/proc/self/status") do
  local kb = line:match("^VmHWM:%s+(%d+) kB")
  if kb then print("peak " .. kb) end
end
)");
    const Outcome o = w.run({scene}, "", 300);
    ASSERT_EQ(o.status, 0) << o.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(o.out, m, std::regex(R"(peak (\d+))"))) << o.out;
    EXPECT_LT(std::stol(m[1]), 64 * 1024) << "KiB at the peak";
}

}  // namespace
