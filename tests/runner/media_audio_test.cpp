// Tests of the mixer, sounds, WAV output and live playback.
//
// The mixer on its clock, sounds made and decoded, WAV output of a scene's frames, and
// live playback on SDL's dummy driver.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "runner/media/live_audio.h"
#include "runner/media/media_output.h"
#include "runner/media/mixer.h"
#include "runner/media/sound.h"
#include "runner/media/wav_writer.h"
#include "tests/runner/media_files.h"

namespace {

using runner::media::Mixer;
using runner::media::Sound;

// Rounds to the nearest step after clamping, with halves going up: 0.5 gives floor(16383.5 + 0.5)
// = 16384, -0.5 gives -16383, and 1.3 gives 32767. The scale is 32767 on both sides, so -32768 is
// not produced.
int16_t pcm(double x) { return int16_t(std::floor(std::clamp(x, -1.0, 1.0) * 32767.0 + 0.5)); }

// A refused sound is reported here with its reason, but EXPECT_TRUE does not end the test, so the
// caller then gets a null pointer.
std::shared_ptr<const Sound> samples(std::vector<float> v, int rate) {
    std::string error;
    auto s = runner::media::soundFromSamples(std::move(v), rate, error);
    EXPECT_TRUE(s) << error;
    return s;
}

// A 1 kHz tone of 10 ms at half scale.
std::vector<float> tone(int rate) {
    // The division drops a part sample: 441 samples at 44100 Hz, 480 at 48000 and 220 at 22050.
    std::vector<float> v(size_t(rate / 100));
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / rate));
    return v;
}

// A level sound lets a test read gain and voice count off a single output sample, without knowing
// how far into the sound it is.
std::shared_ptr<const Sound> constant(float value, int frames, int rate = 44100) {
    return samples(std::vector<float>(size_t(frames), value), rate);
}

// An environment variable set for a test's span, as it was afterwards.
class ScopedEnv {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive a change to the environment.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* was = std::getenv(name);
        had_ = was != nullptr;
        if (had_) old_ = was;
        setenv(name, value, 1);
    }
    // An unset variable is removed again rather than set to an empty string, which a reader of the
    // environment could tell apart.
    ~ScopedEnv() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Held as a pointer and used again in the destructor, so the name must outlive the object;
    // string literals do.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// The frame ticks of a 60 Hz loop from tick 1000.
int64_t tickOf(int frame) { return 1000 + frame * 50 / 3; }

// Renders the same two tones in 61 pieces and in one piece, then checks each sample against a
// timeline built by hand. Starts must depend on the time given to play, not on where a render call
// happens to end.
TEST(MediaMixer, ToneStartsOnTheFrameOfItsTimeWhateverThePiecesRendered) {
    struct Case {
        int rate, channels;
    };
    for (const Case c : {Case{44100, 2}, Case{48000, 1}, Case{22050, 2}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        const auto beep = samples(tone(c.rate), c.rate);
        const auto run = [&](bool framewise) {
            Mixer m(c.rate, c.channels);
            std::vector<int16_t> all;
            for (int f = 0; f <= 60; ++f) {
                // Play comes before the render of the same tick. Rendering first would move the
                // mixer's position to that time already; in the single-piece run both voices
                // simply wait for the render at frame 60.
                if (f == 10 || f == 40) m.play(beep, 1, 0, tickOf(f) - 1000);
                if (framewise || f == 60) {
                    const std::vector<int16_t> piece = m.render(tickOf(f) - 1000);
                    all.insert(all.end(), piece.begin(), piece.end());
                }
            }
            return all;
        };
        const std::vector<int16_t> a = run(true);
        EXPECT_EQ(a, run(false)) << "rendered frame by frame or at once, the samples agree";
        // Frame 60 is at tick 2000, so the mixer is rendered up to 1000 ms: 44100, 48000 or 22050
        // frames, each with one sample per channel.
        const int64_t length = Mixer::frameAt(1000, c.rate);
        ASSERT_EQ(int64_t(a.size()), length * c.channels);
        const std::vector<float> t = tone(c.rate);
        const int64_t at10 = Mixer::frameAt(tickOf(10) - 1000, c.rate), at40 = Mixer::frameAt(tickOf(40) - 1000, c.rate);
        // Frame 10 is at tick 1000 + 500 / 3 = 1166, so 166 ms. At 44100 Hz that is 7320.6 frames,
        // and the mixer's frame is the one rounded down, 7320.
        EXPECT_EQ(at10, int64_t(166) * c.rate / 1000);
        for (int64_t f = 0; f < length; ++f) {
            int16_t want = 0;
            // The tones last 10 ms and start 500 ms apart, so they cannot overlap and the expected
            // value is assigned rather than summed.
            if (f >= at10 && f < at10 + int64_t(t.size())) want = pcm(t[size_t(f - at10)]);
            if (f >= at40 && f < at40 + int64_t(t.size())) want = pcm(t[size_t(f - at40)]);
            for (int ch = 0; ch < c.channels; ++ch) {
                ASSERT_EQ(a[size_t(f * c.channels + ch)], want) << "frame " << f << " channel " << ch;
            }
        }
    }
}

// Pan only lowers the side it moves away from: at volume 0.8 and pan -0.25 the left keeps 0.8 and
// the right gets 0.8 * 0.75 = 0.6. Volume 3 and pan -7 count as 1 and -1, and a NaN volume is
// silence.
TEST(MediaMixer, VolumeAndPanSetEachSidesGain) {
    struct Case {
        double volume, pan, left, right;
    };
    const Case cases[] = {
        {1, 0, 1, 1},       {0.5, 0, 0.5, 0.5}, {1, -1, 1, 0},     {1, 1, 0, 1},
        {1, 0.5, 0.5, 1},   {0.8, -0.25, 0.8, 0.6}, {3, -7, 1, 0}, {NAN, NAN, 0, 0},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("volume " + std::to_string(c.volume) + " pan " + std::to_string(c.pan));
        Mixer m;
        m.play(constant(0.5f, 100), c.volume, c.pan);
        const std::vector<int16_t> out = m.render(2);
        // 2 ms at 44100 Hz is 88.2 frames, rounded down to 88, with left and right interleaved.
        // Samples 20 and 21 are therefore the two sides of frame 10.
        ASSERT_EQ(out.size(), 88u * 2);
        EXPECT_EQ(out[20], pcm(0.5 * c.left));
        EXPECT_EQ(out[21], pcm(0.5 * c.right));
    }
    // A mono mixer takes a stereo sound's two sides at half each, and ignores the pan.
    auto stereo = std::make_shared<Sound>();
    // Filled in by hand because the samples helper takes a rate but no channel count. The values
    // alternate left and right.
    stereo->rate = 44100;
    stereo->channels = 2;
    stereo->samples = {0.5f, -0.25f, 0.5f, -0.25f};
    Mixer mono(44100, 1);
    mono.play(stereo, 1, -1);
    // Half of each side gives (0.5 - 0.25) / 2 = 0.125. A pan of -1 would have silenced the right
    // side had it been applied.
    EXPECT_EQ(mono.render(1)[1], pcm(0.125));
    // Voices add up, and the sum is clamped rather than wrapped.
    Mixer loud;
    // The left sums to 1.6, as the third voice is panned fully right. The right sums to 1.6 - 0.3
    // = 1.3, still full scale; clamping after each voice would instead have left 1.0 - 0.3 = 0.7
    // there.
    loud.play(constant(0.8f, 100));
    loud.play(constant(0.8f, 100));
    loud.play(constant(-0.3f, 100), 1, 1);
    const std::vector<int16_t> out = loud.render(1);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], pcm(1.3));
}

TEST(MediaMixer, StopsEndVoicesAtTheirTime) {
    const auto a = constant(0.5f, 44100), b = constant(0.25f, 44100);
    Mixer m;
    const auto va1 = m.play(a), vb = m.play(b, 1, 0, 10), va2 = m.play(a, 1, 0, 20);
    // Voices that are not due yet count too: at this point nothing has been rendered and two of
    // the three start later.
    EXPECT_EQ(m.voices(), 3);
    EXPECT_TRUE(m.stop(vb, 15));
    // Stopping by sound rather than by voice id ends each voice playing that sound and returns how
    // many there were.
    EXPECT_EQ(m.stop(a.get(), 30), 2) << "both voices of a, the one due at 20 too";
    const std::vector<int16_t> out = m.render(40);
    const auto left = [&](int64_t frame) { return out[size_t(frame * 2)]; };
    // Frame 440 is the last before 10 ms and frame 441 the first at it, so the pair of checks pins
    // the start to a single frame.
    EXPECT_EQ(left(Mixer::frameAt(10, 44100) - 1), pcm(0.5));
    EXPECT_EQ(left(Mixer::frameAt(10, 44100)), pcm(0.75));
    EXPECT_EQ(left(Mixer::frameAt(15, 44100)), pcm(0.5)) << "b ends at 15";
    EXPECT_EQ(left(Mixer::frameAt(20, 44100)), pcm(1.0));
    EXPECT_EQ(left(Mixer::frameAt(30, 44100) - 1), pcm(1.0));
    EXPECT_EQ(left(Mixer::frameAt(30, 44100)), 0) << "a's voices end at 30";
    EXPECT_FALSE(m.playing(va1));
    EXPECT_FALSE(m.playing(va2));
    // Stopping reports whether there was a voice to stop, so an id that has ended and an id never
    // given out both return false.
    EXPECT_FALSE(m.stop(vb)) << "an ended voice";
    EXPECT_FALSE(m.stop(runner::media::VoiceId{999}));
    EXPECT_EQ(m.voices(), 0);

    // A stop at a time already rendered is now; a stop before a voice's start keeps it silent.
    Mixer late;
    const auto v = late.play(a);
    late.render(10);
    // The voice is gone as soon as stop returns, with no further render needed.
    EXPECT_TRUE(late.stop(v, 0));
    EXPECT_FALSE(late.playing(v));
    const auto never = late.play(a, 1, 0, 50);
    // The stop at 20 ms comes before the start at 50, so the voice is dropped at once. The render
    // to 100 ms passes the start time and must stay silent.
    late.stop(never, 20);
    EXPECT_FALSE(late.playing(never));
    for (int16_t s : late.render(100)) ASSERT_EQ(s, 0);

    // A play at a time already rendered starts at once.
    Mixer behind;
    behind.render(10);
    behind.play(b, 1, 0, 3);
    // The first 10 ms are already out, so index 0 here is frame 441, the earliest one the late
    // voice can still reach.
    EXPECT_EQ(behind.render(11)[0], pcm(0.25));
}

TEST(MediaMixer, SoundEndsOnItsLastSampleAndOtherRatesAreResampled) {
    Mixer m;
    const auto v = m.play(constant(0.5f, 100));
    // 3 ms is 132 frames, enough to pass the end of the 100-frame sound and see the silence after
    // it.
    std::vector<int16_t> out = m.render(3);
    EXPECT_EQ(out[99 * 2], pcm(0.5));
    EXPECT_EQ(out[100 * 2], 0);
    EXPECT_FALSE(m.playing(v)) << "played out";

    // Half the mixer's rate: every source sample, and the midpoint between it and the next.
    Mixer up;
    up.play(samples({0.0f, 0.5f, -0.5f, 0.25f}, 22050));
    out = up.render(1);
    // Each step moves half a source sample. Between 0.5 and -0.5 the midpoint is 0, between -0.5
    // and 0.25 it is -0.125, and the last sample fades towards silence through 0.125.
    const double want[] = {0, 0.25, 0.5, 0, -0.5, -0.125, 0.25, 0.125, 0};
    for (size_t k = 0; k < std::size(want); ++k) EXPECT_EQ(out[k * 2], pcm(want[k])) << "frame " << k;

    // A sound of one second at 48000 Hz lasts a second at 44100 Hz, give or take a frame.
    Mixer down;
    down.play(constant(0.5f, 48000, 48000));
    // The extra 100 ms leaves room for a sound that runs too long to show itself in the count,
    // instead of being cut off at the expected length.
    out = down.render(1100);
    int64_t sounding = 0;
    for (size_t k = 0; k < out.size(); k += 2) sounding += out[k] != 0;
    EXPECT_NEAR(double(sounding), 44100.0, 1.0);
}

TEST(MediaMixer, MusicLoopsUntilReplacedOrStopped) {
    std::vector<float> ramp(100);
    // The ramp gives each of its 100 frames a different level, so a sample tells the exact
    // position in the loop. It stays below 0.5, so adding the 0.25 effect does not reach the
    // clamp.
    for (int i = 0; i < 100; ++i) ramp[size_t(i)] = float(i) / 200.0f;
    const auto track = samples(ramp, 44100), other = constant(-0.5f, 10);
    Mixer m;
    m.playMusic(track, 1, 0);
    EXPECT_TRUE(m.musicPlaying());
    m.play(constant(0.25f, 50), 1, 0, 0);
    std::vector<int16_t> out = m.render(10);  // 441 frames: the ramp four times and more
    for (int f = 0; f < 441; ++f) {
        // 441 frames are four full passes and 41 frames of a fifth. The remainder by 100 expects
        // the loop to join with no gap or repeated frame.
        ASSERT_EQ(out[size_t(f * 2)], pcm(ramp[size_t(f % 100)] + (f < 50 ? 0.25 : 0))) << "frame " << f;
    }
    m.playMusic(other, 0.5, 20);
    out = m.render(30);
    // 20 ms is frame 882, and 441 frames went out in the first render, so the change of track
    // falls at index 441 of this piece.
    const int64_t at20 = Mixer::frameAt(20, 44100) - 441;
    // The old track plays up to the frame before the change: frame 881 is position 81 of the ramp,
    // 81 / 200 = 0.405.
    EXPECT_EQ(out[size_t((at20 - 1) * 2)], pcm(ramp[size_t((at20 + 441 - 1) % 100)]));
    EXPECT_EQ(out[size_t(at20 * 2)], pcm(-0.25)) << "the new track from its start, at its volume";
    // The new track has just 10 frames, so frame 17 after the change lies in its second pass.
    EXPECT_EQ(out[size_t((at20 + 17) * 2)], pcm(-0.25)) << "looping";
    EXPECT_EQ(m.voices(), 1) << "only one music track";
    m.stopMusic(30);
    EXPECT_FALSE(m.musicPlaying());
    for (int16_t s : m.render(40)) ASSERT_EQ(s, 0);
}

TEST(MediaMixer, TheOldestVoiceGivesWayBeyondTheLimit) {
    Mixer m;
    const auto s = constant(0.01f, 44100);
    m.playMusic(s);
    std::vector<runner::media::VoiceId> v;
    // The loop runs once more than the limit, so the last play has to push out a voice. The sounds
    // are a second long and nothing is rendered, so none has ended by itself.
    for (int i = 0; i <= Mixer::kMaxVoices; ++i) v.push_back(m.play(s));
    EXPECT_EQ(m.voices(), Mixer::kMaxVoices + 1) << "the limit leaves the music out";
    EXPECT_FALSE(m.playing(v[0]));
    EXPECT_TRUE(m.playing(v[1]));
    // The music started before all the other voices, yet it is not the one that gives way.
    EXPECT_TRUE(m.musicPlaying());
}

TEST(MediaMixer, BadFormatsAndSamplesAreRefusedOrTamed) {
    EXPECT_THROW(Mixer(7999, 2), std::invalid_argument);
    EXPECT_THROW(Mixer(44100, 3), std::invalid_argument);
    for (int rate : {0, -44100, runner::media::kMaxSoundRate + 1}) {
        std::string error;
        EXPECT_EQ(runner::media::soundFromSamples({0.5f}, rate, error), nullptr) << rate;
        // The message has to contain the refused rate, so a user can see which value was wrong.
        EXPECT_NE(error.find(std::to_string(rate)), std::string::npos) << error;
    }
    const auto s = samples({2.0f, -3.0f, NAN, 0.25f}, 8000);
    ASSERT_TRUE(s);
    // Values out of range are clamped to -1 and 1 and a NaN becomes silence, so one bad sample
    // does not spoil the sum of all voices.
    EXPECT_EQ(s->samples, (std::vector<float>{1.0f, -1.0f, 0.0f, 0.25f}));
    EXPECT_EQ(s->frames(), 4);
    // Id 0 stands for no voice: playing a null sound is not an error.
    EXPECT_EQ(Mixer().play(nullptr), 0u);
    const auto empty = samples({}, 44100);
    Mixer m;
    m.play(empty);
    // An empty track has no length to loop over, so the render must finish, give silence and drop
    // both voices.
    m.playMusic(empty);
    for (int16_t x : m.render(5)) ASSERT_EQ(x, 0);
    EXPECT_EQ(m.voices(), 0);
}

// A scene's frames at 60 Hz from tick 1000 with a tone at frames 10 and 40: the WAV has
// the tone at those frames' sample offsets, and the same bytes on every run.
TEST(MediaWav, SceneSoundLandsAtItsFramesOffsetsWithTheSameBytesEveryRun) {
    runner_test::Workspace w;
    const auto beep = samples(tone(44100), 44100);
    // The output takes a picture with each frame, but this test looks at the sound alone, so one
    // pixel will do.
    const uint32_t pixel = 0;
    const auto run = [&](const std::string& name) {
        Mixer m;
        std::string error;
        // The 1000 is the tick at which the mixer's clock reads zero, which is why tickOf(f) -
        // 1000 is used as the play time below.
        auto out = runner::media::makeWavOutput(w.path(name), {&m, 1000}, error);
        EXPECT_TRUE(out) << error;
        for (int f = 0; f < 60; ++f) {
            // The sound is queued before its frame is handed over, so its start time has not yet
            // been written when the output pulls the mixer.
            if (f == 10 || f == 40) m.play(beep, 1, 0, tickOf(f) - 1000);
            EXPECT_TRUE(out->frame(&pixel, 1, 1, uint32_t(tickOf(f)), error)) << error;
        }
        EXPECT_TRUE(out->finish(error)) << error;
        EXPECT_NE(out->written().find("1.00 s, 44100 Hz"), std::string::npos) << out->written();
        return runner_test::slurp(w.path(name));
    };
    const std::string first = run("a.wav");
    EXPECT_EQ(first, run("b.wav"));
    const media_test::Wav wav = media_test::readWav(w.path("a.wav"));
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.channels, 2);
    // The last frame, at tick 1983, shows as long as the one before: until tick 2000.
    ASSERT_EQ(wav.samples.size(), 44100u * 2);
    const std::vector<float> t = tone(44100);
    for (int f : {10, 40}) {
        const size_t at = size_t(Mixer::frameAt(tickOf(f) - 1000, 44100));
        EXPECT_EQ(wav.samples[(at - 1) * 2], 0) << "frame " << f;
        // The right side is compared here and the left just before and after the tone, so both
        // channels are covered; with pan 0 they carry the same samples.
        for (size_t k = 0; k < t.size(); ++k) ASSERT_EQ(wav.samples[(at + k) * 2 + 1], pcm(t[k])) << "frame " << f;
        EXPECT_EQ(wav.samples[(at + t.size()) * 2], 0) << "frame " << f;
    }
}

// One writer, opened again for a second file: that file holds its own samples only, and
// its header says so.
TEST(MediaWav, AWriterOpenedAgainStartsItsNewFileEmpty) {
    runner_test::Workspace w;
    std::string error;
    runner::media::WavWriter wav;
    // The two runs differ in length and value, 300 samples of 1000 and 50 of -7, so anything left
    // over from the first file would show in the second.
    const std::vector<int16_t> first(300, 1000), second(50, -7);
    ASSERT_TRUE(wav.open(w.path("one.wav"), 8000, 1, error)) << error;
    ASSERT_TRUE(wav.write(first.data(), int64_t(first.size()), error)) << error;
    // There is no close before this: opening again must itself complete the first file's header,
    // as reading it back below shows.
    ASSERT_TRUE(wav.open(w.path("two.wav"), 8000, 1, error)) << error;
    ASSERT_TRUE(wav.write(second.data(), int64_t(second.size()), error)) << error;
    ASSERT_TRUE(wav.close(error)) << error;
    const media_test::Wav one = media_test::readWav(w.path("one.wav")), two = media_test::readWav(w.path("two.wav"));
    ASSERT_TRUE(one.ok) << "the first file finished when the writer moved on";
    EXPECT_EQ(one.samples, first);
    ASSERT_TRUE(two.ok);
    EXPECT_EQ(two.samples, second);
}

TEST(MediaWav, WriterFailuresNameTheFile) {
    std::string error;
    runner::media::WavWriter wav;
    EXPECT_FALSE(wav.open("/nonexistent-dir/x.wav", 44100, 2, error));
    EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos) << error;
    Mixer m;
    EXPECT_EQ(runner::media::makeWavOutput("/nonexistent-dir/y.wav", {&m, 0}, error), nullptr);
    EXPECT_NE(error.find("/nonexistent-dir/y.wav"), std::string::npos) << error;
    // With a null mixer there is no sound to write, so no output object is made.
    EXPECT_EQ(runner::media::makeWavOutput("z.wav", {nullptr, 0}, error), nullptr);
}

// Files decode through SDL2_mixer into the mixer's format, with no sound hardware: a
// driver that does not exist is asked for, and SDL's audio is left as it was found.
TEST(MediaSoundFiles, WavAndOggDecodeIntoTheMixersFormatWithoutADevice) {
    runner_test::Workspace w;
    const ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    std::vector<int16_t> ramp;
    // The largest value is 999 * 32 = 31968, which still fits in 16 bits.
    for (int i = 0; i < 1000; ++i) ramp.push_back(int16_t(i * 32));
    std::string error;
    {
        runner::media::WavWriter wav;
        ASSERT_TRUE(wav.open(w.path("ramp.wav"), 22050, 1, error)) << error;
        ASSERT_TRUE(wav.write(ramp.data(), int64_t(ramp.size()), error)) << error;
        // Closed before the load, so that the header holds the final sizes when the file is read.
        ASSERT_TRUE(wav.close(error)) << error;
    }
    const auto fromWav = runner::media::loadSound(w.path("ramp.wav"), 44100, 2, error);
    ASSERT_TRUE(fromWav) << error;
    EXPECT_EQ(fromWav->rate, 44100);
    EXPECT_EQ(fromWav->channels, 2);
    // Twice the rate makes 1000 source frames about 2000. The small margin is for the resampler's
    // handling of the ends.
    EXPECT_NEAR(double(fromWav->frames()), 2000.0, 4.0);
    const float mid = fromWav->samples[size_t(1000 * 2)];  // source sample 500
    // Frame 1000 of the result is source sample 500, which was written as 16000: 16000 / 32768 is
    // about 0.488.
    EXPECT_NEAR(mid, 500 * 32 / 32768.0, 0.01);
    EXPECT_EQ(fromWav->samples[1000 * 2], fromWav->samples[1000 * 2 + 1]) << "mono onto both sides";

    std::vector<float> sine(22050);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = float(0.5 * std::sin(2 * M_PI * 441.0 * double(i) / 22050));
    ASSERT_TRUE(media_test::writeOgg(w.path("sine.ogg"), sine, 22050));
    const auto fromOgg = runner::media::loadSound(w.path("sine.ogg"), 48000, 1, error);
    ASSERT_TRUE(fromOgg) << error;
    EXPECT_EQ(fromOgg->rate, 48000);
    EXPECT_EQ(fromOgg->channels, 1);
    EXPECT_NEAR(double(fromOgg->frames()), 48000.0, 48.0);
    int crossings = 0;
    float peak = 0;
    for (size_t i = 1; i < fromOgg->samples.size(); ++i) {
        // A sine changes sign twice a cycle, so 441 cycles give 882 changes. Counting them checks
        // pitch and rate together, without comparing lossy samples one by one.
        crossings += (fromOgg->samples[i - 1] < 0) != (fromOgg->samples[i] < 0);
        peak = std::max(peak, std::fabs(fromOgg->samples[i]));
    }
    EXPECT_NEAR(crossings, 882, 6) << "441 Hz for a second";
    EXPECT_NEAR(peak, 0.5, 0.05);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);

    for (const std::string& bad : {w.path("missing.ogg"), w.write("text.wav", "not a sound at all")}) {
        // Cleared each time, so that a message from an earlier failure cannot satisfy the check on
        // this one.
        error.clear();
        EXPECT_EQ(runner::media::loadSound(bad, 44100, 2, error), nullptr);
        // Searching backwards from position 0 can match only at the start, so the message must
        // begin with the path.
        EXPECT_EQ(error.rfind(bad + ": ", 0), 0u) << error;
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    // A driver the program chose is its own again after a load.
    unsetenv("SDL_AUDIODRIVER");  // which would outrank the program's choice
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "disk");
    EXPECT_TRUE(runner::media::loadSound(w.path("ramp.wav"), 44100, 2, error)) << error;
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_AUDIODRIVER), "disk");
    // Hints belong to the whole process, so this one is taken back before other tests run.
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
}

// Live playback pulls the mixer at the device's pace, and loads decode on its device.
TEST(MediaLiveAudio, DummyDevicePlaysTheMixerAndClosesCleanly) {
    const ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    // Declared outside the block, so the mixer still exists while the device that pulls from it is
    // being closed.
    Mixer m(44100, 2);
    std::string error;
    {
        auto live = runner::media::LiveAudio::open(m, error);
        ASSERT_TRUE(live) << error;
        EXPECT_STREQ(live->driver(), "dummy");
        Mixer other;
        EXPECT_EQ(runner::media::LiveAudio::open(other, error), nullptr) << "one device at a time";
        const auto voice = m.play(constant(0.5f, 4410), 1, 0, 0);  // 0.1 s, from now
        // A device that never pulls the mixer makes the test fail after ten seconds instead of
        // hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m.playing(voice) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(m.playing(voice)) << "the device played it out";
        // The position counts frames, and the voice was 4410 frames long, so at least that many
        // must have been pulled.
        EXPECT_GE(m.position(), 4410);

        runner_test::Workspace w;
        const int16_t pcm16[4] = {1000, 2000, 3000, 4000};
        runner::media::WavWriter wav;
        // The count passed to write is in frames: 2 stereo frames for the 4 values. Each step runs
        // only if the one before it succeeded.
        ASSERT_TRUE(wav.open(w.path("short.wav"), 44100, 2, error) && wav.write(pcm16, 2, error) && wav.close(error));
        const auto loaded = runner::media::loadSound(w.path("short.wav"), 44100, 2, error);
        ASSERT_TRUE(loaded) << error;
        EXPECT_EQ(loaded->frames(), 2);
        // Index 3 is the right side of the second frame. Rate and channels match the file, so the
        // value comes through unchanged apart from the scale.
        EXPECT_NEAR(loaded->samples[3], 4000 / 32768.0, 1e-6);
    }
    // Checked after the block, once the live object has been destroyed and has shut SDL's audio
    // down.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// What a function writes to stderr (the file descriptor, as alsa-lib writes it).
template <typename F>
std::string stderrOf(F&& f) {
    char name[] = "/tmp/spritehost-stderr-XXXXXX";
    const int file = mkstemp(name);
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(file, 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text(static_cast<size_t>(lseek(file, 0, SEEK_END)), '\0');
    pread(file, text.data(), text.size(), 0);
    close(file);
    unlink(name);
    return text;
}

// Without a sound device alsa-lib prints its own errors of the failed open; spritehost
// says it in a line of its own, so the library's are not printed. Only that open is kept
// quiet: alsa-lib's messages afterwards reach stderr as before, and a device ALSA can open
// (its null device) is played.
TEST(MediaLiveAudio, AFailedAlsaOpenPrintsNoneOfAlsasOwnMessages) {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW);
    if (alsa == nullptr) GTEST_SKIP() << "no alsa-lib (Debian libasound2)";
    const ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
    Mixer m(44100, 2);
    std::string error;
    {
        const ScopedEnv device("AUDIODEV", "no-such-pcm");
        const std::string said = stderrOf([&] { EXPECT_EQ(runner::media::LiveAudio::open(m, error), nullptr); });
        EXPECT_EQ(said, "");
        EXPECT_EQ(error.rfind("no sound: ", 0), 0u) << error;
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    }
    using PcmOpen = int (*)(void**, const char*, int, int);
    auto pcmOpen = reinterpret_cast<PcmOpen>(dlsym(alsa, "snd_pcm_open"));
    ASSERT_NE(pcmOpen, nullptr);
    void* pcm = nullptr;
    const std::string later = stderrOf([&] { EXPECT_LT(pcmOpen(&pcm, "no-such-pcm", 0, 0), 0); });
    EXPECT_NE(later.find("ALSA lib "), std::string::npos) << "alsa-lib's own handler again after the open";
    EXPECT_NE(later.find("no-such-pcm"), std::string::npos) << later;
    {
        const ScopedEnv device("AUDIODEV", "null");
        auto live = runner::media::LiveAudio::open(m, error);
        ASSERT_TRUE(live) << error;
        EXPECT_STREQ(live->driver(), "alsa");
    }
    dlclose(alsa);
}

}  // namespace
