// Tests of every file output on a full disk: status 1 and a message naming the file.
//
// And on a disk that fills in the middle of a file: no partial file is left behind.
//
// Every file output on a full disk (/dev/full): the run ends with status 1 and a message
// naming the file, as soon as the output's first write fails, and claims nothing written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/runner/harness.h"

namespace {

struct FullDiskCase {
    const char* name;
    const char* option;  // --out or --audio
    const char* target;  // what the option names
    const char* full;    // the file that is /dev/full
    const char* message;
    // The first frame the scene never reaches, since the write before it failed; 0 for an
    // output that writes only as the run ends.
    int unreached;
};

// A GIF frame is written when the next arrives, so the first write fails as the second
// comes; an MP4 opens then too, its header the first write; the numbered PNGs write every
// frame at once; the WAV file's buffer takes the first few frames' sound.
const FullDiskCase kFullDisks[] = {
    {"Gif", "--out", "full.gif", "full.gif", ": cannot write a GIF frame", 3},
    {"Mp4", "--out", "full.mp4", "full.mp4", ": cannot write the MP4 header", 3},
    {"Png", "--out", "full.png", "full.png", ": cannot write the PNG", 0},
    {"NumberedPngs", "--out", "frames/", "frames/frame_00001.png", ": cannot write the PNG", 2},
    {"Wav", "--audio", "full.wav", "full.wav", ": cannot write the WAV file", 5},
};

class SpritehostFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(SpritehostFullDisk, EndsTheRunNamingTheFile) {
    const FullDiskCase& c = GetParam();
    runner_test::Workspace w;
    std::filesystem::create_directories(w.dir() / "frames");
    const std::string full = w.path(c.full);
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    // Noise, so that no encoder makes a frame small enough to stay in a buffer.
    const std::string scene = w.write("noise.lua", R"(
io.stdout:setvbuf("line")
local win = Window{width = 200, height = 200}
local s = win:SpriteSurface{width = 200, height = 200}
local p = Picture.new(200, 200)
for y = 0, 199 do for x = 0, 199 do p:pixel(x, y, (x * 7 + y * 13) % 256 * 0x010101 ~ (x * y) % 256) end end
s.Backdrop = p
function s.NextFrame() print("frame " .. host.frame) end
s:Run()
)");
    // A long run and a run of one frame, whose only writes come as it ends.
    for (const char* frames : {"60", "1"}) {
        SCOPED_TRACE(std::string("--frames ") + frames);
        const runner_test::Outcome o = w.run({scene, "--frames", frames, c.option, w.path(c.target)});
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(full + c.message), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find("wrote"), std::string::npos) << o.out;
        if (c.unreached > 0) {
            EXPECT_EQ(o.out.find("frame " + std::to_string(c.unreached) + "\n"), std::string::npos) << o.out;
        } else {
            EXPECT_NE(o.out.find(std::string("frame ") + frames + "\n"), std::string::npos) << "it goes on to its end: " << o.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SpritehostFullDisk, ::testing::ValuesIn(kFullDisks),
                         [](const ::testing::TestParamInfo<FullDiskCase>& i) { return std::string(i.param.name); });

// A disk that fills in the middle of a file: each output on a tmpfs of a few sizes, mounted
// in a mount namespace of the run's own (so the test needs the right to make one). The
// run ends with status 1 naming the file, claims nothing written, and leaves no partial
// file behind that could pass for a whole one (a WAV whose header was patched to the
// sound before the failure played as a shorter, complete recording).
struct ShortDiskCase {
    const char* name;
    const char* option;
    const char* target;  // under the small disk
    const char* failed;  // the file whose write fails
    const char* message;
    std::vector<int> kilobytes;  // disk sizes, each too small for the whole output
};

const ShortDiskCase kShortDisks[] = {
    {"Gif", "--out", "a.gif", "a.gif", ": cannot write a GIF frame", {8, 40, 120}},
    {"Mp4", "--out", "a.mp4", "a.mp4", ": cannot ", {8, 40, 120}},
    {"Png", "--out", "a.png", "a.png", ": cannot write the PNG", {8, 40}},
    {"NumberedPngs", "--out", "frames/", "frames/frame_", ": cannot write the PNG", {8, 120}},
    {"Wav", "--audio", "a.wav", "a.wav", ": cannot write the WAV file", {8, 40, 120}},
};

class SpritehostShortDisk : public ::testing::TestWithParam<ShortDiskCase> {};

TEST_P(SpritehostShortDisk, FailsMidFileWithAClearErrorAndNoWholeLookingFile) {
    const ShortDiskCase& c = GetParam();
    runner_test::Workspace w;
    const std::string small = w.path("small"), kept = w.path("kept");
    std::filesystem::create_directories(small);
    std::filesystem::create_directories(kept);
    // The disk is gone with the namespace: what it held is copied out after the run.
    auto onSmallDisk = [&](int kilobytes) {
        return "unshare -m sh -c 'mount -t tmpfs -o size=" + std::to_string(kilobytes) + "k tmpfs " + small +
               " && mkdir -p " + small + "/frames && \"$0\" \"$@\"; s=$?; cp -a " + small + "/. " + kept +
               "/; exit $s'";
    };
    if (std::system((onSmallDisk(8) + " true >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
    // Noise that moves every frame, so that no encoder's output stays small.
    const std::string scene = w.write("noise.lua", R"(
io.stdout:setvbuf("line")
local win = Window{width = 200, height = 200}
local s = win:SpriteSurface{width = 200, height = 200}
local p = Picture.new(200, 200)
for y = 0, 199 do for x = 0, 199 do p:pixel(x, y, (x * 7 + y * 13) % 256 * 0x010101 ~ (x * y) % 256) end end
s.Backdrop = p
function s.NextFrame() print("frame " .. host.frame); s:Scroll(3, 1) end
s:Run()
)");
    for (int kilobytes : c.kilobytes) {
        SCOPED_TRACE(std::to_string(kilobytes) + " KB disk");
        std::filesystem::remove_all(kept);
        std::filesystem::create_directories(kept);
        const runner_test::Outcome o =
            w.run({scene, "--frames", "120", c.option, small + "/" + c.target}, onSmallDisk(kilobytes));
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find(small + "/" + c.failed), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find("wrote"), std::string::npos) << o.out;
        // What is left: nothing of a single file; of numbered PNGs, whole frames only.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(kept)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename().string();
            if (std::string(c.target) == "frames/") {
                const runner::Image frame = runner_test::png(entry.path().string());
                EXPECT_EQ(frame.width, 200) << name << " is not a whole frame";
            } else {
                ADD_FAILURE() << name << " was left behind (" << entry.file_size() << " bytes)";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SpritehostShortDisk, ::testing::ValuesIn(kShortDisks),
                         [](const ::testing::TestParamInfo<ShortDiskCase>& i) { return std::string(i.param.name); });

}  // namespace
