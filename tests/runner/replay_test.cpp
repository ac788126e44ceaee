// Tests of replays headless: --replay, --write-crcs and --check.
//
// A replay gives the scene its input at the frames that saw it, with its seed and frame
// times; damaged files and files of another version are refused with what is wrong; a
// check passes on the example's committed session and, on a scene that changed, ends
// naming the first frame that differs, with our frame and a picture of the difference.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "runner/replay/replay_file.h"
#include "tests/runner/harness.h"

namespace {

using runner_test::Outcome;
using runner_test::Workspace;

// A replay's text: the body given, then its end line with the CRC of everything before
// the CRC's digits.
std::string sealed(const std::string& body, long frames) {
    // The CRC covers the end line too, up to the space before its digits, so a changed frame count
    // is caught like any other change.
    const std::string text = body + "end " + std::to_string(frames) + " crc ";
    char crc[9];
    // Eight digits with leading zeros, which with the final null fill the nine bytes exactly.
    std::snprintf(crc, sizeof crc, "%08lx", crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    return text + crc + "\n";
}

// Prints, at every frame, what the scene reads of its input and its clock.
const char* kProbe = R"(
io.stdout:setvbuf("line")
local win = Window{width = 64, height = 48}
local s = win:SpriteSurface{width = 64, height = 48, FrameSpeed = 2}
print("random " .. math.random(1, 1000000))
print("replaying " .. tostring(host.replaying))
function s.NextFrame()
  local m, p = host.mouse, host.pad(1)
  local at = #m.presses > 0 and (m.presses[1].x .. "," .. m.presses[1].y) or "-"
  print(string.format("%d t=%.3f dt=%.3f right=%s space=%d mouse=%d,%d,%s,%s pad=%s,%s,%.2f,%d clicks=%d,%s", host.frame,
    host.time, host.dt, tostring(s:KeyTest(Key.Right)), select(2, host.pressed(Key.Space)), m.x, m.y, tostring(m.left),
    tostring(m.right), tostring(p.connected), tostring(p.a), p.leftx, select(2, host.pressed("pad1.a")),
    select(2, host.pressed("mouse1")), at))
end
s:Run()
print("after run " .. host.frame)
)";

// Finds the first line with this prefix. Callers pass "1 " with its space, so that frame 10 would
// not match. A missing line comes back as a text naming it, which makes the failed comparison
// readable.
std::string lineOf(const std::string& out, const std::string& start) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(start, 0) == 0) return line;
    }
    return "(no line " + start + ")";
}

TEST(Replay, GivesTheSceneItsInputSeedAndTimesAtTheRecordedFrames) {
    std::string body = "spritehost replay 1\nscene probe.lua\nseed 7\n";
    // Each frame's time, and the tick its loop read: frames come no sooner than
    // FrameSpeed 2 (33 ms) after the tick the loop read at the frame before, as live.
    const int times[] = {0, 40, 73, 110, 150, 183, 216, 250};
    const int polled[] = {0, 35, 70, 105, 145, 180, 214, 248};
    for (int f = 1; f <= 8; ++f) {
        // A key by its number (vk:39, the right arrow) is the key by its name (Right, let go at 4).
        if (f == 2) body += "2 key vk:39 down\n2 key Space down\n2 key Space up\n2 key Space down\n2 key Space up\n";
        // A button event carries its own place, so the mouse is read at 11,21 and not at the 10,20
        // it moved to first.
        if (f == 3) body += "3 mouse 10 20\n3 button left down 11 21\n3 button right down 11 21\n";
        if (f == 4) body += "4 key Right up\n4 button left up 12 22\n4 pad 1 connected\n4 pad 1 a down\n4 axis 1 leftx -0.5\n";
        // A click of no length at frame 5, then the mouse moved on: seen, at its place.
        if (f == 5) body += "5 pad 1 a up\n5 pad 1 a down\n5 pad 1 a up\n5 button left down 30 40\n5 button left up 30 40\n5 mouse 33 44\n";
        if (f == 9) body += "9 key Right down\n";  // after the last frame: never given
        body += std::to_string(f) + " time " + std::to_string(times[f - 1]) + " " + std::to_string(polled[f - 1]) + "\n";
    }
    Workspace w;
    const std::string scene = w.write("probe.lua", kProbe), replay = w.write("probe.replay", sealed(body, 8));
    const Outcome o = w.run({scene, "--replay", replay, "--quiet"});
    ASSERT_EQ(o.status, 0) << o.err;
    // A plain run with the same seed gives the value to compare with. One frame is enough, since
    // the scene prints its random number before it runs.
    const Outcome seeded = w.run({scene, "--seed", "7", "--frames", "1", "--quiet"});
    EXPECT_EQ(lineOf(o.out, "random"), lineOf(seeded.out, "random")) << "the replay's seed";
    EXPECT_EQ(lineOf(o.out, "replaying"), "replaying true") << "the scene knows its input is a replay's";
    EXPECT_EQ(lineOf(seeded.out, "replaying"), "replaying false");
    EXPECT_EQ(lineOf(o.out, "1 "), "1 t=0.000 dt=0.000 right=false space=0 mouse=0,0,false,false pad=false,false,0.00,0 clicks=0,-");
    EXPECT_EQ(lineOf(o.out, "2 "), "2 t=0.040 dt=0.040 right=true space=2 mouse=0,0,false,false pad=false,false,0.00,0 clicks=0,-");
    EXPECT_EQ(lineOf(o.out, "3 "), "3 t=0.073 dt=0.033 right=true space=0 mouse=11,21,true,true pad=false,false,0.00,0 clicks=1,11,21");
    EXPECT_EQ(lineOf(o.out, "4 "), "4 t=0.110 dt=0.037 right=false space=0 mouse=12,22,false,true pad=true,true,-0.50,1 clicks=0,-");
    EXPECT_EQ(lineOf(o.out, "5 "), "5 t=0.150 dt=0.040 right=false space=0 mouse=33,44,false,true pad=true,false,-0.50,1 clicks=1,30,40");
    // With no events since frame 5, what is held stays (the right button, the axis at -0.5, the
    // mouse's place) and the counts of presses are back to 0.
    EXPECT_EQ(lineOf(o.out, "8 "), "8 t=0.250 dt=0.034 right=false space=0 mouse=33,44,false,true pad=true,false,-0.50,0 clicks=0,-");
    EXPECT_EQ(lineOf(o.out, "after"), "after run 8") << "as many frames as the session had";
}

TEST(Replay, RefusesDamagedFilesAndOtherVersionsNamingWhatIsWrong) {
    const std::string good = "spritehost replay 1\nscene probe.lua\nseed 1\n1 time 0 0\n2 key Right down\n2 time 33 33\n";
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    std::string changed = sealed(good, 2);
    // The first 33 is the time of frame 2. As 43 it is still no earlier than its tick of 33, so
    // the CRC alone can give the change away.
    changed[changed.find("33")] = '4';  // 43 33: still a readable line  // one digit changed after sealing
    // Lines added to the good text are sealed again, so their CRC is right and the refusal comes
    // from the line itself. Each message is matched as a part of the error output.
    const Case kCases[] = {
        {"another version", "spritehost replay 2\nseed 1\nend 0 crc 00000000\n", "a replay of version 2; this spritehost reads version 1 only"},
        {"not a replay", "hello\n", "not a replay (its first line should be \"spritehost replay 1\")"},
        {"empty", "", "empty, not a replay"},
        {"cut short", good, "cut short: it has no end line"},
        {"a digit changed", changed, "damaged: its end line's CRC"},
        {"an unknown event", sealed(good + "2 jump high\n", 2), "x.replay:7: cannot read \"2 jump high\": \"jump\" is no event"},
        {"an unknown key", sealed(good + "2 key Rigth down\n", 2), "a key event is \"key NAME down|up\""},
        {"frames going back", sealed(good + "1 key Left down\n", 2), "x.replay:7: frame 1 comes after frame 2"},
        {"a frame without its time", sealed(good + "4 time 50 50\n", 4), "once per frame in order"},
        {"a time without its poll", sealed(good + "3 time 50\n", 3), "\"FRAME time MS POLLED\" (POLLED at most MS)"},
        {"a poll after its frame", sealed(good + "3 time 50 51\n", 3), "(POLLED at most MS)"},
        {"text after the end", sealed(good, 2) + "3 key Left down\n", "text after the end line"},
        {"an axis beyond 1", sealed(good + "2 axis 1 leftx 3\n", 2), "VALUE -1 to 1"},
        {"an axis that is no number", sealed(good + "2 axis 1 leftx high\n", 2), "VALUE -1 to 1"},
        {"a key number of none", sealed(good + "2 key vk:0 down\n", 2), "a key event is \"key NAME down|up\""},
        {"a key number past 255", sealed(good + "2 key vk:256 down\n", 2), "a key event is \"key NAME down|up\""},
        {"a key number left out", sealed(good + "2 key vk: down\n", 2), "a key event is \"key NAME down|up\""},
        {"a fifth pad", sealed(good + "2 pad 5 connected\n", 2), "pads are numbered 1 to 4"},
    };
    Workspace w;
    const std::string scene = w.write("probe.lua", kProbe);
    for (const Case& c : kCases) {
        const std::string replay = w.write("x.replay", c.text);
        // No --quiet here, as the last check of the loop looks for "frames in" in the output to
        // tell whether anything ran.
        const Outcome o = w.run({scene, "--replay", replay});
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_NE(o.err.find(c.error), std::string::npos) << c.name << ": " << o.err;
        EXPECT_EQ(o.out.find("frames in"), std::string::npos) << c.name << ": nothing ran";
    }
    const Outcome missing = w.run({scene, "--replay", w.path("none.replay")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.replay: cannot be read"), std::string::npos) << missing.err;
}

TEST(Replay, EveryCutAndEveryChangedByteOfARecordedSessionIsRefused) {
    // The example's session: read whole it is what was played; cut anywhere, or with any
    // one byte changed, it is refused (and nothing in between is taken as a session).
    const std::string path = std::string(SS_EXAMPLES) + "/walker/walker.replay";
    const std::string text = runner_test::slurp(path);
    runner::replay::Replay r;
    std::string error;
    // Calls the reader directly instead of starting the program for each of the many damaged
    // copies. The later calls reuse r and error, and there just the returned bool counts.
    ASSERT_TRUE(runner::replay::readReplay(path, r, error)) << error;
    EXPECT_EQ(r.frames, 244);
    EXPECT_EQ(r.frameTimes.size(), 244u);
    EXPECT_EQ(r.events.size(), 14u);
    Workspace w;
    const std::string copy = w.path("x.replay");
    int refused = 0;
    // Cuts at 0, 7, 14 and so on, the empty file included. The limit leaves out the cut that would
    // drop just the last byte.
    for (size_t cut = 0; cut + 1 < text.size(); cut += 7) {
        // The unnamed stream is destroyed at the end of the statement, so the copy is flushed and
        // closed before it is read.
        std::ofstream(copy, std::ios::binary) << text.substr(0, cut);
        refused += runner::replay::readReplay(copy, r, error) ? 0 : 1;
    }
    // The number of cuts the loop made: for 100 bytes they run from 0 to 98, which is 98 / 7 + 1 =
    // 15.
    EXPECT_EQ(refused, static_cast<int>((text.size() - 2) / 7 + 1));
    refused = 0;
    int tries = 0;
    for (size_t at = 0; at < text.size(); at += 5, ++tries) {
        std::string changed = text;
        // Flipping one bit is sure to change the byte and can leave it plausible: the digit 0
        // becomes 4, and the hex digit a becomes e.
        changed[at] = static_cast<char>(changed[at] ^ 0x04);
        std::ofstream(copy, std::ios::binary) << changed;
        refused += runner::replay::readReplay(copy, r, error) ? 0 : 1;
    }
    EXPECT_EQ(refused, tries);
}

TEST(Replay, OptionsThatDoNotGoTogetherAreUsageErrors) {
    Workspace w;
    const std::string scene = w.write("probe.lua", kProbe);
    // A replay that is good in itself, so a case using it fails by its options.
    const std::string replay = w.write("r.replay", sealed("spritehost replay 1\nseed 1\n1 time 0 0\n", 1));
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case kCases[] = {
        {{scene, "--record", w.path("a.replay")}, "--record: records a live session: it takes --window with it"},
        {{scene, "--window", "--record", w.path("a.txt")}, "--record: writes a NAME.replay file"},
        {{scene, "--window", "--watch", "--record", w.path("a.replay")}, "does not take --watch"},
        {{scene, "--replay", replay, "--seed", "3"}, "--seed: comes from the replay with --replay"},
        {{scene, "--replay", replay, "--window"}, "--replay: plays back headless"},
        {{"--check", scene, "--replay", replay}, "--check: takes --replay NAME.replay and --expect NAME.crc"},
        {{scene, "--expect", w.path("a.crc")}, "--expect: goes with --check"},
        {{scene, "--window", "--write-crcs", w.path("a.crc")}, "--write-crcs: is for headless runs"},
    };
    for (const Case& c : kCases) {
        const Outcome o = w.run(c.args);
        // Status 2 sets a usage error apart from the 1 given for a file that is refused.
        EXPECT_EQ(o.status, 2) << c.error;
        EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
    }
}

const std::string kWalker = std::string(SS_EXAMPLES) + "/walker/";

TEST(ReplayCheck, TheExampleSessionPlaysBackToItsRecordedFrames) {
    Workspace w;
    const Outcome o = w.run({"--check", kWalker + "walker.lua", "--replay", kWalker + "walker.replay", "--expect",
                             kWalker + "walker.crc", "--diff", w.path("diff")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("check passed: all 244 frames listed in " + kWalker + "walker.crc match"), std::string::npos) << o.out;
    EXPECT_FALSE(std::filesystem::exists(w.path("diff"))) << "no pictures when every frame matches";
}

TEST(ReplayCheck, AChangedSceneFailsAtItsFirstDifferentFrameWithPictures) {
    // The walker with one cloud's colour changed from frame 150 on, in its left half:
    // frames up to 149 match, 150 differs in the blocks the cloud covers.
    Workspace w;
    std::string scene = runner_test::slurp(kWalker + "walker.lua");
    // The marker takes in the line's newline, so the added code becomes the first line of the
    // function's body.
    const std::string marker = "function surface.NextFrame(s)\n";
    // A marker that is not found would make npos plus its length wrap round to a small position,
    // and the code would land in the wrong place.
    ASSERT_NE(scene.find(marker), std::string::npos);
    scene.insert(scene.find(marker) + marker.size(),
                 "  if host.frame == 150 then clouds[1][1] = 2; clouds[1][2] = 2; s:PaintTile(0, 0) end\n");
    std::filesystem::copy_file(kWalker + "hero.png", w.path("hero.png"));
    const std::string changed = w.write("walker.lua", scene);
    // Only some frames listed: a check compares those.
    std::string crcs = runner_test::slurp(kWalker + "walker.crc"), listed;
    std::istringstream in(crcs);
    for (std::string line; std::getline(in, line);) {
        // Lines that do not begin with a digit, such as the header, are kept. The cast is needed
        // because isdigit is undefined for negative char values.
        const bool frameLine = !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]));
        // stol stops at the space after the frame number, and the test before it spares it lines
        // without one, on which it would throw. Frames 10, 20 and so on stay, so 140 is the last
        // listed frame to match before 150.
        if (!frameLine || std::stol(line) % 10 == 0) listed += line + "\n";
    }
    const std::string expect = w.write("some.crc", listed);
    const Outcome o = w.run({"--check", changed, "--replay", kWalker + "walker.replay", "--expect", expect, "--diff", w.path("out")});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_NE(o.err.find("frame 150 differs from " + expect + ": its CRC is "), std::string::npos) << o.err;
    // A width of 160 takes three blocks of 64, the last one partly filled, so six blocks are three
    // columns in two rows.
    EXPECT_NE(o.err.find("(1 of 6 blocks of 64 x 64 differ)"), std::string::npos) << o.err;
    const runner::Image ours = runner_test::png(w.path("out/frame-150.png"));
    const runner::Image diff = runner_test::png(w.path("out/frame-150-diff.png"));
    ASSERT_EQ(ours.width, 160);
    ASSERT_EQ(diff.width, 160);
    EXPECT_EQ(runner_test::at(diff, 0, 0), 0xFF0000u) << "the differing block is outlined";
    // The last column of the first block, which covers 0 to 63: the outline is drawn inside the
    // block.
    EXPECT_EQ(runner_test::at(diff, 63, 30), 0xFF0000u);
    EXPECT_EQ(runner_test::at(diff, 30, 30), runner_test::at(ours, 30, 30)) << "and shown as it is";
    // This point is in the second column and second row, a block the change does not touch.
    EXPECT_NE(runner_test::at(diff, 100, 100), runner_test::at(ours, 100, 100)) << "the blocks that match are faded";
    EXPECT_FALSE(std::filesystem::exists(w.path("out/frame-140.png")));
}

TEST(ReplayCheck, AListedFrameTheRunNeverReachesFailsTheCheck) {
    Workspace w;
    const std::string scene = w.write("probe.lua", kProbe);
    const std::string replay = w.write("r.replay", sealed("spritehost replay 1\nseed 1\n1 time 0 0\n2 time 33 33\n", 2));
    // The list is made by the same scene and replay, so frames 1 and 2 match and the added frame
    // is what fails.
    const Outcome made = w.run({scene, "--replay", replay, "--write-crcs", w.path("r.crc"), "--quiet"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string crcs = runner_test::slurp(w.path("r.crc"));
    // Runs from the 2 that begins frame 2's line to the end of the file. Below, that first
    // character gives way to a 9, which lists frame 9 with frame 2's CRCs.
    const std::string two = crcs.substr(crcs.find("\n2 ") + 1);
    const std::string beyond = w.write("beyond.crc", crcs + "9" + two.substr(1));
    const Outcome o = w.run({"--check", scene, "--replay", replay, "--expect", beyond});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("beyond.crc lists frame 9, but the run ended after 2 frames"), std::string::npos) << o.err;
    const Outcome bad = w.run({"--check", scene, "--replay", replay, "--expect", w.write("bad.crc", "spritehost frame-crcs 3\n")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("a file of frame CRCs of version 3; this spritehost reads version 1 only"), std::string::npos) << bad.err;
    // A frame is at most 32767 pixels wide: a line of that width is read (and then found to
    // want its blocks), one wider is no line at all.
    const std::string line1 = "\n1 64x48 ";
    ASSERT_NE(crcs.find(line1), std::string::npos) << crcs;
    // At 32767 x 48 a frame has 32767 / 64 rounded up, 512, blocks in one row, while the line
    // still lists the one block of 64 x 48. At 32768 the line is refused before its blocks are
    // counted.
    for (const auto& [width, error] : {std::pair<std::string, std::string>{"32767", "frame 1 of 32767x48 should have 512 block CRCs"},
                                       {"32768", "cannot read \"1 32768x48 "}}) {
        std::string wide = crcs;
        wide.replace(wide.find(line1), line1.size(), "\n1 " + width + "x48 ");
        const Outcome o2 = w.run({"--check", scene, "--replay", replay, "--expect", w.write("wide.crc", wide)});
        EXPECT_EQ(o2.status, 1) << width;
        EXPECT_NE(o2.err.find(error), std::string::npos) << width << ": " << o2.err;
    }
}

}  // namespace
