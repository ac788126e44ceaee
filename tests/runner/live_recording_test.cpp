// Tests of a live run recorded to a file: --window --out NAME.mp4 carries the sound.
//
// The frames of a live run and the sound its device played, in one MP4 and in step: a
// sound played at a frame starts in the file within a device buffer of that frame's time,
// at the start of the run and seconds into it alike. Under Xvfb, with SDL's disk audio
// driver as the device (it plays at the device's pace, into a file).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>

#include "tests/runner/harness.h"
#include "tests/runner/live.h"
#include "tests/runner/media_files.h"

namespace {

#if defined(SS_HAVE_X11)

using namespace runner_test;

// The first sample at or after `from` (seconds) whose level passes 0.1, in seconds; -1 for none.
double onsetAfter(const media_test::Movie& m, double from) {
    for (size_t i = static_cast<size_t>(std::max(0.0, from) * m.audioRate); i < m.audio.size(); ++i) {
        if (std::fabs(m.audio[i]) > 0.1f) return static_cast<double>(i) / m.audioRate;
    }
    return -1;
}

TEST(LiveRecording, AnMp4OfALiveRunHasTheSoundInStepWithTheFrames) {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    Workspace ws;
    const std::string scene = ws.write("tone.lua", R"(
io.stdout:setvbuf("line")
local win = Window{width = 64, height = 48}
local s = win:SpriteSurface{width = 64, height = 48, FrameSpeed = 3}
local t = {}
for i = 1, 4410 do t[i] = (i % 100 < 50) and 0.5 or -0.5 end   -- 0.1 s of a square wave
local beep = Sound.fromSamples(t, 44100)
local first
function s.NextFrame()
  if host.frame == 1 then first = host.time end
  if host.frame == 10 or host.frame == 50 then
    beep:play()
    print(string.format("played %d at %.3f", host.frame, host.time - first))
  end
end
s:Run()
)");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", ws.path("device.raw").c_str(), 1);
    Live x;
    ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
    const std::string log = ws.path("live.out"), mp4 = ws.path("live.mp4");
    LiveRun live(x.server.display(), {scene, "--window", "--frames", "70", "--out", mp4}, log);
    EXPECT_EQ(live.wait(std::chrono::seconds(30)), 0) << slurp(log + ".err");
    const std::string out = slurp(log);
    const media_test::Movie m = media_test::readMp4(mp4);
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.audioCodec, "aac") << "a live recording has a sound track";
    ASSERT_EQ(m.frames.size(), 70u);
    const double videoSeconds = m.videoDurationMs / 1000.0;
    EXPECT_NEAR(static_cast<double>(m.audio.size()) / m.audioRate, videoSeconds, 0.1) << "the track spans the frames";
    double before = 0;
    for (const int frame : {10, 50}) {
        std::smatch at;
        ASSERT_TRUE(std::regex_search(out, at, std::regex("played " + std::to_string(frame) + " at ([0-9.]+)"))) << out;
        const double played = std::stod(at[1]);
        const double onset = onsetAfter(m, before);
        // Never before its frame; after it by what the device took to render it: a buffer or
        // two, more on a busy machine that held the device back (as it was heard).
        EXPECT_GE(onset, played - 0.01) << "frame " << frame;
        EXPECT_LE(onset, played + 0.12) << "frame " << frame << ": within a few device buffers of its frame";
        before = played + 0.2;  // past this beep
    }
}

#endif  // SS_HAVE_X11

}  // namespace
