// Tests of a scene's sound as a user writes it: sounds, music, WAV and MP4 output.
//
// A scene's sound as a user writes it: Sound.fromSamples and Sound.load played at frames,
// the music track, --audio NAME.wav frame-exact with the same bytes on every run, and
// --out NAME.mp4 with the sound muxed in.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "runner/media/mixer.h"
#include "runner/media/wav_writer.h"
#include "tests/runner/harness.h"
#include "tests/runner/media_files.h"

namespace {

using runner::media::Mixer;
using runner_test::Outcome;
using runner_test::Workspace;

// A 1 kHz tone of 10 ms at half scale, played at frames 10 and 40 of a loop at FrameSpeed 1
// with the volume and pan given after --; each play prints the scene's time in ms, and so
// does the first frame.
const char* kTone = R"(
local win = Window{width = 64, height = 48}
local s = win:SpriteSurface{width = 64, height = 48, FrameSpeed = 1}
local tone = {}
for i = 1, 441 do tone[i] = 0.5 * math.sin(2 * math.pi * 1000 * (i - 1) / 44100) end
local beep = Sound.fromSamples(tone, 44100)
local volume, pan = tonumber(host.args[1]), tonumber(host.args[2])
function s.NextFrame()
  if host.frame == 1 then print(string.format("first at %d", math.floor(host.time * 1000 + 0.5))) end
  if host.frame == 10 or host.frame == 40 then
    beep:play(volume, pan)
    print(string.format("play at %d", math.floor(host.time * 1000 + 0.5)))
  end
end
s:Run()
)";

double toneAt(int i) { return double(float(0.5 * std::sin(2 * M_PI * 1000 * i / 44100.0))); }

int16_t pcm(double x) { return int16_t(std::floor(std::clamp(x, -1.0, 1.0) * 32767.0 + 0.5)); }

// The times the scene printed.
std::vector<int64_t> playTimes(const std::string& out) {
    std::vector<int64_t> ms;
    const std::regex line(R"(play at (\d+))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        ms.push_back(std::stoll((*it)[1]));
    }
    return ms;
}

TEST(SceneSound, WavHasTheToneAtItsFramesOffsetsAndTheSameBytesEveryRun) {
    struct Case {
        const char *volume, *pan;
        double left, right;
    };
    // Volume and pan beyond their ranges are taken at the nearest end.
    const Case cases[] = {{"1", "0", 1, 1}, {"0.5", "-1", 0.5, 0}, {"1", "0.5", 0.5, 1}, {"3", "-4", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("volume ") + c.volume + ", pan " + c.pan);
        Workspace w;
        const std::string scene = w.write("tone.lua", kTone);
        const Outcome o = w.run({scene, "--frames", "60", "--audio", w.path("tone.wav"), "--", c.volume, c.pan});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("wrote " + w.path("tone.wav") + " ("), std::string::npos) << o.out;
        const std::vector<int64_t> at = playTimes(o.out);
        ASSERT_EQ(at.size(), 2u) << o.out;
        const media_test::Wav wav = media_test::readWav(w.path("tone.wav"));
        ASSERT_TRUE(wav.ok);
        EXPECT_EQ(wav.rate, 44100);
        EXPECT_EQ(wav.channels, 2);
        const int64_t frames = int64_t(wav.samples.size()) / 2;
        // Time t of the scene's clock is sample frame floor(t * 44100 / 1000).
        const int64_t first = Mixer::frameAt(at[0], 44100), second = Mixer::frameAt(at[1], 44100);
        ASSERT_GT(frames, second + 441);
        for (int64_t f = 0; f < frames; ++f) {
            double want = 0;
            if (f >= first && f < first + 441) want = toneAt(int(f - first));
            if (f >= second && f < second + 441) want = toneAt(int(f - second));
            ASSERT_NEAR(wav.samples[size_t(2 * f)], pcm(want * c.left), 1) << "left, frame " << f;
            ASSERT_NEAR(wav.samples[size_t(2 * f + 1)], pcm(want * c.right), 1) << "right, frame " << f;
        }
        ASSERT_EQ(w.run({scene, "--frames", "60", "--audio", w.path("again.wav"), "--", c.volume, c.pan}).status, 0);
        EXPECT_EQ(runner_test::slurp(w.path("again.wav")), runner_test::slurp(w.path("tone.wav"))) << "the same bytes";
    }
}

// The music track loops from where it started until stopped; one sound stops all its
// plays; a sound loaded from a WAV file beside the scene plays as its samples.
TEST(SceneSound, MusicLoopsUntilStoppedAndLoadedSoundsPlayTheirSamples) {
    Workspace w;
    {
        // 100 frames of a constant 0.25 at 44100 Hz, mono.
        runner::media::WavWriter file;
        std::string error;
        ASSERT_TRUE(file.open(w.path("blip.wav"), 44100, 1, error)) << error;
        const std::vector<int16_t> samples(100, 8192);
        ASSERT_TRUE(file.write(samples.data(), 100, error)) << error;
        ASSERT_TRUE(file.close(error)) << error;
    }
    const std::string scene = w.write("music.lua", R"(
local win = Window{width = 32, height = 32}
local s = win:SpriteSurface{width = 32, height = 32, FrameSpeed = 6}
local ramp = {}
for i = 1, 441 do ramp[i] = (i - 1) / 1000 end    -- 10 ms, 0 to 0.44
local music = Music.fromSamples(ramp, 44100)
local long = Sound.fromSamples((function() local t = {} for i = 1, 44100 do t[i] = -0.5 end return t end)(), 44100)
local blip = Sound.load("blip.wav")
print(string.format("durations %.4f %.4f %.4f", music.duration, long.duration, blip.duration))
local function mark(what) print(string.format("%s at %d", what, math.floor(host.time * 1000 + 0.5))) end
function s.NextFrame()
  if host.frame == 2 then music:play(0.5); mark("music") end
  if host.frame == 4 then long:play(); long:play(0.5); mark("long") end
  if host.frame == 5 then long:stop(); mark("stop") end
  if host.frame == 6 then music:stop(); blip:play(); mark("blip") end
end
s:Run()
)");
    const Outcome o = w.run({scene, "--frames", "8", "--audio", w.path("music.wav")}, "cd /tmp &&");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("durations 0.0100 1.0000 0.0023"), std::string::npos) << o.out;
    std::map<std::string, int64_t> at;
    const std::regex line(R"((\w+) at (\d+))");
    for (auto it = std::sregex_iterator(o.out.begin(), o.out.end(), line); it != std::sregex_iterator(); ++it) {
        at[(*it)[1]] = std::stoll((*it)[2]);
    }
    ASSERT_EQ(at.size(), 4u) << o.out;
    const media_test::Wav wav = media_test::readWav(w.path("music.wav"));
    ASSERT_TRUE(wav.ok);
    const auto left = [&](int64_t frame) { return double(wav.samples[size_t(2 * frame)]) / 32767.0; };
    const int64_t music = Mixer::frameAt(at["music"], 44100), stop = Mixer::frameAt(at["stop"], 44100);
    const int64_t blip = Mixer::frameAt(at["blip"], 44100), longStart = Mixer::frameAt(at["long"], 44100);
    EXPECT_EQ(left(music - 1), 0.0);
    for (int64_t k : {int64_t(0), int64_t(100), int64_t(441 + 100), int64_t(3 * 441 + 7)}) {
        EXPECT_NEAR(left(music + k), 0.5 * double(k % 441) / 1000, 1.5e-4) << "music frame " << k;
    }
    EXPECT_NEAR(left(longStart + 10), 0.5 * double((longStart + 10 - music) % 441) / 1000 - 0.75, 1.5e-4)
        << "both plays of the long sound over the music";
    EXPECT_NEAR(left(stop + 10), 0.5 * double((stop + 10 - music) % 441) / 1000, 1.5e-4) << "the long sound stopped";
    EXPECT_NEAR(left(blip + 50), 0.25, 1e-3) << "the music stopped, the loaded sound playing";
    EXPECT_EQ(left(blip + 100), 0.0) << "the loaded sound ends after its 100 samples";
}

TEST(SceneSound, Mp4CarriesTheFramesAndTheSoundOfTheRun) {
    Workspace w;
    const std::string scene = w.write("tone.lua", kTone);
    const Outcome o = w.run({scene, "--frames", "45", "--out", w.path("tone.mp4"), "--out", w.path("tone.gif"), "--audio",
                             w.path("tone.wav"), "--", "1", "0"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("wrote " + w.path("tone.mp4") + " (45 frames, 64 x 48)"), std::string::npos) << o.out;
    EXPECT_EQ(runner_test::gifFramesTaken(o.out, w.path("tone.gif")), 45) << o.out;
    const std::vector<int64_t> at = playTimes(o.out);
    ASSERT_EQ(at.size(), 2u);
    std::smatch first;
    ASSERT_TRUE(std::regex_search(o.out, first, std::regex(R"(first at (\d+))"))) << o.out;
    const double firstFrameMs = std::stod(first[1]), periodMs = double(at[1] - at[0]) / 30;
    const media_test::Movie m = media_test::readMp4(w.path("tone.mp4"));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.width, 64);
    EXPECT_EQ(m.height, 48);
    ASSERT_EQ(m.frames.size(), 45u);
    // 45 frames at the loop's pace, the last shown as long as the one before.
    EXPECT_NEAR(double(m.videoDurationMs), 45 * periodMs, 1.0);
    EXPECT_EQ(m.audioCodec, "aac");
    EXPECT_EQ(m.audioRate, 44100);
    EXPECT_NEAR(double(m.audioDurationFrames), double(m.videoDurationMs) * 44.1, 1024) << "within one AAC frame";
    EXPECT_NEAR(double(m.audio.size()), double(m.videoDurationMs) * 44.1, 1024);
    // The file starts at the first frame, a period after the scene's start: both tones lie
    // where their frames show.
    std::vector<double> onsets;
    for (size_t k = 0; k < m.audio.size(); ++k) {
        if (std::fabs(m.audio[k]) > 0.2f && (onsets.empty() || double(k) / 44.1 > onsets.back() + 50)) {
            onsets.push_back(double(k) / 44.1);
        }
    }
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_NEAR(onsets[0], double(at[0]) - firstFrameMs, 3.0);
    EXPECT_NEAR(onsets[1], double(at[1]) - firstFrameMs, 3.0);
    // The WAV of the same run is that of a run writing it alone: the outputs agree.
    ASSERT_EQ(w.run({scene, "--frames", "45", "--audio", w.path("alone.wav"), "--", "1", "0"}).status, 0);
    EXPECT_EQ(runner_test::slurp(w.path("alone.wav")), runner_test::slurp(w.path("tone.wav")));
}

struct ErrorCase {
    const char* name;
    const char* script;  // on line 1
    const char* expected;  // a regular expression for stderr
};

const ErrorCase kErrors[] = {
    {"SampleNotANumber", "Sound.fromSamples({0, 'x'}, 8000)\n",
     R"(scene\.lua:1: Sound\.fromSamples: sample 2 is a string, not a number)"},
    {"RateOutOfRange", "Sound.fromSamples({0}, 0)\n", R"(scene\.lua:1: Sound\.fromSamples: the rate is 1 to 384000 Hz, not 0)"},
    {"SamplesNotATable", "Music.fromSamples(5, 8000)\n", R"(scene\.lua:1: Music\.fromSamples expects a table of samples, got number)"},
    {"VolumeNaN", "Sound.fromSamples({0}, 8000):play(0/0)\n", R"(scene\.lua:1: snd:play volume expects a number, got NaN)"},
    {"PanNotANumber", "Sound.fromSamples({0}, 8000):play(1, 'left')\n", R"(scene\.lua:1: snd:play pan expects a number, got string)"},
    {"MissingFileNamesIt", "Sound.load('nowhere.ogg')\n", R"(scene\.lua:1: Sound\.load: nowhere\.ogg: no such sound file)"},
    {"NotASoundNamesIt", "Music.load('scene.lua')\n", R"(scene\.lua:1: Music\.load: .*scene\.lua: cannot decode the sound)"},
    {"MusicIsNoSound", "Sound.fromSamples({0}, 8000).play(Music.fromSamples({0}, 8000))\n", R"(scene\.lua:1: usage: snd:play)"},
};

class SceneSoundErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SceneSoundErrors, NameWhatIsWrong) {
    Workspace w;
    const Outcome o = w.run({w.write("scene.lua", GetParam().script)}, "cd " + runner_test::quote(w.dir().string()) + " &&");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(std::regex_search(o.err, std::regex(GetParam().expected))) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Table, SceneSoundErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SceneSound, AudioOptionIsForHeadlessWavFiles) {
    Workspace w;
    const std::string scene = w.write("s.lua", "print('ran')\n");
    const Outcome live = w.run({scene, "--window", "--audio", w.path("a.wav")});
    EXPECT_EQ(live.status, 2);
    EXPECT_NE(live.err.find("--audio: is for headless runs"), std::string::npos) << live.err;
    const Outcome mp3 = w.run({scene, "--audio", w.path("a.mp3")});
    EXPECT_EQ(mp3.status, 2);
    EXPECT_NE(mp3.err.find("--audio: writes a .wav file"), std::string::npos) << mp3.err;
}

}  // namespace
