// Tests of MP4 output, read back through FFmpeg's libraries.
//
// MP4 output read back through FFmpeg's libraries: frames, their times and colours, the
// size, and the sound muxed in at the frames' time.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iterator>

#include "runner/media/media_output.h"
#include "runner/media/mixer.h"
#include "runner/media/mp4_writer.h"
#include "runner/present/presenter.h"
#include "tests/runner/media_files.h"

namespace {

using runner::media::Mixer;

// Frame k of a 64 x 48 picture: a dark blue ground with a 16 x 16 block of colour c at x = k.
std::vector<uint32_t> picture(int w, int h, int k, uint32_t c) {
    // The block always takes rows 16 to 31, so h must be at least 32; only its right edge is
    // clipped, at w.
    std::vector<uint32_t> p(size_t(w) * h, 0x102040);
    for (int y = 16; y < 32; ++y)
        for (int x = k; x < k + 16 && x < w; ++x) p[size_t(y) * w + x] = c;
    return p;
}

// The largest difference in any one of the three channels, so an error in one cannot be averaged
// away by the others: 0x102040 against 0x142030 differs by 4, 0 and 16 and gives 16.
int channelDiff(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int s : {16, 8, 0}) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

// The ticks of a loop at FrameSpeed 2 (a 33 1/3 ms period) from tick 1003.
uint32_t tickOf(int frame) { return 1003 + uint32_t(frame * 100 / 3); }

// One mixer feeds a WAV and an MP4 output while 30 frames are presented at loop ticks; the MP4 is
// then decoded and its frame times, colours and sound onset are held against those same ticks.
TEST(MediaVideo, FramesAndSoundReadBackAtTheLoopsPace) {
    runner_test::Workspace w;
    Mixer mixer;
    std::vector<float> beep(441 * 4);
    // The amplitude of 0.5 stays well above the 0.2 threshold that finds the tone's start in the
    // decoded sound below.
    for (size_t i = 0; i < beep.size(); ++i) beep[i] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / 44100));
    std::string error;
    const auto sound = runner::media::soundFromSamples(beep, 44100, error);
    // A WAV output on the same mixer, presented first: both outputs advance it, and the
    // MP4 still gets the sound from its own first frame on.
    auto wav = runner::media::makeWavOutput(w.path("sound.wav"), {&mixer, 1000}, error);
    // 1000 is the tick of the mixer's time 0, which is why play gets its tick less 1000. The first
    // frame comes at tick 1003, so the MP4 begins 3 ms into the mixer's time.
    auto mp4 = runner::media::makeVideoOutput(w.path("run.mp4"), {&mixer, 1000}, error);
    ASSERT_TRUE(wav && mp4) << error;
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0xFFFF00};
    for (int k = 0; k < 30; ++k) {
        // Started before either output is given frame 12, whose tick is 1403: 403 ms in the
        // mixer's time, 400 ms after the first frame.
        if (k == 12) mixer.play(sound, 1, 0, tickOf(k) - 1000);
        // Neighbouring frames differ in both the block's place and its colour, so a dropped,
        // repeated or swapped frame shows up in the colour checks.
        const std::vector<uint32_t> p = picture(64, 48, k, colours[k % 3]);
        ASSERT_TRUE(wav->frame(p.data(), 64, 48, tickOf(k), error)) << error;
        ASSERT_TRUE(mp4->frame(p.data(), 64, 48, tickOf(k), error)) << error;
    }
    ASSERT_TRUE(wav->finish(error)) << error;
    ASSERT_TRUE(mp4->finish(error)) << error;
    EXPECT_EQ(mp4->written(), w.path("run.mp4") + " (30 frames, 64 x 48)");

    const media_test::Movie m = media_test::readMp4(w.path("run.mp4"));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.videoCodec, "h264");
    EXPECT_EQ(m.width, 64);
    EXPECT_EQ(m.height, 48);
    ASSERT_EQ(m.frames.size(), 30u);
    // From the first frame's tick to the end of the last, which shows 33 ms like the one before.
    const int64_t lengthMs = tickOf(29) + 33 - tickOf(0);
    // tickOf(29) is 1969, so the length is 1969 + 33 - 1003 = 999 ms.
    EXPECT_EQ(m.videoDurationMs, lengthMs);
    for (int k = 0; k < 30; ++k) {
        // Whole milliseconds cut from thirds: 0, 33, 66, 100, so the steps are uneven and a
        // constant frame duration would not pass.
        EXPECT_EQ(m.frameMs[size_t(k)], int64_t(tickOf(k) - tickOf(0))) << "frame " << k;
        const auto& f = m.frames[size_t(k)];
        // The centre of the block, 8 pixels in from its edges, where lossy coding smears colours
        // least; the ground is sampled 8 rows above the block.
        EXPECT_LE(channelDiff(f[24 * 64 + k + 8], colours[k % 3]), 24) << "frame " << k << " block";
        EXPECT_LE(channelDiff(f[8 * 64 + 40], 0x102040), 12) << "frame " << k << " ground";
    }

    EXPECT_EQ(m.audioCodec, "aac");
    EXPECT_EQ(m.audioRate, 44100);
    EXPECT_EQ(m.audioChannels, 2);
    // 44.1 sample frames a millisecond: 999 ms make about 44056.
    const double wantFrames = double(lengthMs) * 44.1;
    EXPECT_NEAR(double(m.audioDurationFrames), wantFrames, 1024) << "within one AAC frame";
    EXPECT_NEAR(double(m.audio.size()), wantFrames, 1024);
    // The tone starts where frame 12 shows.
    size_t onset = 0;
    while (onset < m.audio.size() && std::fabs(m.audio[onset]) < 0.2f) ++onset;
    // The onset counts sample frames, so dividing by 44.1 gives milliseconds; 400 is expected.
    EXPECT_NEAR(double(onset) / 44.1, double(tickOf(12) - tickOf(0)), 5.0);
    EXPECT_EQ(media_test::readWav(w.path("sound.wav")).samples.size(),
              size_t(Mixer::frameAt(tickOf(29) + 33 - 1000, 44100)) * 2)
        << "the WAV from the mixer's time 0 to the same end";
}

// Live, a device renders the sound and the output places each buffer at the scene's
// clock as it is rendered: buffers that follow each other stay back to back while the
// clock keeps pace, and one that comes late (a busy machine held the device back) is put
// at its clock, not after the one before: the sound it carries never comes before the
// frame it was played at.
TEST(MediaVideo, LiveSoundNeverComesBeforeItsFrame) {
    runner_test::Workspace w;
    Mixer mixer;
    std::atomic<uint32_t> clock{1000};
    std::string error;
    auto mp4 = runner::media::makeVideoOutput(w.path("live.mp4"), {&mixer, 1000, &clock}, error);
    ASSERT_TRUE(mp4) << error;
    std::vector<float> tone(2000, 0.5f);
    const auto sound = runner::media::soundFromSamples(tone, 44100, error);
    ASSERT_TRUE(sound) << error;
    const std::vector<uint32_t> p = picture(64, 48, 0, 0x00FF00);
    // tick: the clock as the device renders; a 1024-frame buffer lasts 23 ms. The third
    // comes 47 ms after the second, within two buffers of where the second ends (46 ms):
    // it carries the tone, played to start just inside it.
    std::vector<int16_t> buffer(1024 * 2);
    for (const uint32_t tick : {1000u, 1023u, 1070u, 1093u, 1116u, 1139u}) {
        clock = tick;
        if (tick == 1070) mixer.play(sound, 1, 0, 47);
        mixer.renderFrames(buffer.data(), 1024);
        ASSERT_TRUE(mp4->frame(p.data(), 64, 48, tick, error)) << error;
    }
    ASSERT_TRUE(mp4->finish(error)) << error;
    const media_test::Movie m = media_test::readMp4(w.path("live.mp4"));
    ASSERT_TRUE(m.ok);
    size_t onset = 0;
    while (onset < m.audio.size() && std::fabs(m.audio[onset]) < 0.2f) ++onset;
    ASSERT_LT(onset, m.audio.size()) << "the loud buffer is in the track";
    EXPECT_GE(double(onset) / 44.1, 70.0 - 3.0) << "not before the clock it was rendered at";
    EXPECT_LE(double(onset) / 44.1, 70.0 + 5.0);
}

TEST(MediaVideo, OddSizesArePaddedAndFramesOfAnotherSizeSkipped) {
    runner_test::Workspace w;
    std::string error;
    auto mp4 = runner::media::makeVideoOutput(w.path("odd.mp4"), {}, error);
    ASSERT_TRUE(mp4) << error;
    for (int k = 0; k < 5; ++k) {
        const std::vector<uint32_t> p = picture(65, 49, k, 0xFFFFFF);
        // The frames come 17 ms apart, and each is followed 5 ms later by one of another size,
        // which must be accepted without error yet add neither a frame nor time.
        ASSERT_TRUE(mp4->frame(p.data(), 65, 49, 1000 + 17 * uint32_t(k), error)) << error;
        const std::vector<uint32_t> other = picture(32, 32, k, 0xFFFFFF);
        ASSERT_TRUE(mp4->frame(other.data(), 32, 32, 1005 + 17 * uint32_t(k), error)) << error;
    }
    ASSERT_TRUE(mp4->finish(error)) << error;
    const media_test::Movie m = media_test::readMp4(w.path("odd.mp4"));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.width, 66);
    EXPECT_EQ(m.height, 50);
    EXPECT_EQ(m.frames.size(), 5u);
    // The last frame lasts as long as the gap before it, so five frames make 85 ms.
    EXPECT_EQ(m.videoDurationMs, 5 * 17);
    EXPECT_EQ(m.audioCodec, "") << "no mixer, no audio stream";
    // Column 65 is the added one, as the source's columns end at 64; row 48 is the source's last
    // and lies below the block, so the ground colour is expected.
    EXPECT_LE(channelDiff(m.frames[0][48 * 66 + 65], 0x102040), 12) << "the padding repeats the edge";
}

// Both encoders, straight through the writer: frames at their times, colours kept.
TEST(MediaVideo, H264AndTheMpeg4FallbackReadBack) {
    struct Case {
        bool h264;
        const char* decoder;
    };
    for (const Case c : {Case{true, "h264"}, Case{false, "mpeg4"}}) {
        SCOPED_TRACE(c.decoder);
        runner_test::Workspace w;
        runner::media::Mp4Writer writer;
        runner::media::VideoFormat format;
        format.width = 64;
        format.height = 48;
        format.h264 = c.h264;
        std::string error;
        ASSERT_TRUE(writer.open(w.path("c.mp4"), format, error)) << error;
        for (int k = 0; k < 10; ++k) {
            const std::vector<uint32_t> p = picture(64, 48, k, 0xFFFF00);
            // Times and durations are in milliseconds. The last frame's shorter 20 ms shows that
            // its own duration is kept: 9 * 50 + 20 = 470.
            ASSERT_TRUE(writer.addFrame(p.data(), 50 * k, k == 9 ? 20 : 50, error)) << error;
        }
        ASSERT_TRUE(writer.close(error)) << error;
        const media_test::Movie m = media_test::readMp4(w.path("c.mp4"));
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.videoCodec, c.decoder);
        EXPECT_GT(m.videoConfigBytes, 0) << "players set their decoder up from the header, before any frame";
        ASSERT_EQ(m.frames.size(), 10u);
        EXPECT_EQ(m.videoDurationMs, 470);
        for (int k = 0; k < 10; ++k) {
            EXPECT_EQ(m.frameMs[size_t(k)], 50 * k);
            EXPECT_LE(channelDiff(m.frames[size_t(k)][24 * 64 + k + 8], 0xFFFF00), 24) << "frame " << k;
        }
    }
}

// Mid-tones come back as they went in: the conversion to the stream's colour space keeps
// brightness, contrast and saturation as they are (saturated primaries alone would not
// show a doubled contrast or saturation, which clip there).
TEST(MediaVideo, MidTonesReadBackUnchanged) {
    const uint32_t colours[] = {0x808080, 0x4080C0, 0xC06040, 0x102040, 0x60A060, 0xB0B0B0};
    runner_test::Workspace w;
    runner::media::Mp4Writer writer;
    runner::media::VideoFormat format;
    format.width = 64;
    format.height = 48;
    std::string error;
    ASSERT_TRUE(writer.open(w.path("tones.mp4"), format, error)) << error;
    int k = 0;
    for (uint32_t c : colours) {
        const std::vector<uint32_t> p(64 * 48, c);
        ASSERT_TRUE(writer.addFrame(p.data(), 100 * k, 100, error)) << error;
        ++k;
    }
    ASSERT_TRUE(writer.close(error)) << error;
    const media_test::Movie m = media_test::readMp4(w.path("tones.mp4"));
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.frames.size(), std::size(colours));
    for (size_t i = 0; i < std::size(colours); ++i)
        EXPECT_LE(channelDiff(m.frames[i][24 * 64 + 32], colours[i]), 8) << std::hex << colours[i];
}

// An output that got no frame, a path that cannot be created, and calls the writer must refuse.
TEST(MediaVideo, FailuresAreReportedWithThePath) {
    std::string error;
    auto none = runner::media::makeVideoOutput("/tmp/never-written.mp4", {}, error);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->finish(error));
    EXPECT_EQ(error, "/tmp/never-written.mp4: no frame was presented");

    auto bad = runner::media::makeVideoOutput("/nonexistent-dir/x.mp4", {}, error);
    const uint32_t pixel[4] = {};
    error.clear();
    // The test leaves open which step fails: && stops at the first that does, so error holds that
    // step's message.
    bool ok = bad->frame(pixel, 2, 2, 1000, error) && bad->frame(pixel, 2, 2, 1033, error) && bad->finish(error);
    EXPECT_FALSE(ok);
    // rfind from position 0 matches only at the start, so this tests that the message begins with
    // the path.
    EXPECT_EQ(error.rfind("/nonexistent-dir/x.mp4: ", 0), 0u) << error;

    runner::media::Mp4Writer writer;
    // A width of 0 is refused, and the same writer must still open properly afterwards.
    EXPECT_FALSE(writer.open("/tmp/x.mp4", {0, 10}, error));
    runner_test::Workspace w;
    ASSERT_TRUE(writer.open(w.path("t.mp4"), {2, 2}, error)) << error;
    EXPECT_TRUE(writer.addFrame(pixel, 10, 5, error)) << error;
    // Time 10 is already taken. This refusal and the next must leave the file fit to be closed.
    EXPECT_FALSE(writer.addFrame(pixel, 10, 5, error)) << "times only grow";
    EXPECT_FALSE(writer.addAudio(nullptr, 0, error)) << "no audio track";
    EXPECT_TRUE(writer.close(error)) << error;
}

// spritehost --out NAME.mp4, as a user runs it: the example game's frames at its pace,
// the last one as the PNG of the same run shows it.
TEST(MediaVideo, SpritehostWritesTheScenesFramesAsMp4) {
    runner_test::Workspace w;
    const std::string game = SS_EXAMPLES "/game.lua";
    const runner_test::Outcome o = w.run({game, "--frames", "30", "--out", w.path("out/run.mp4")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("wrote " + w.path("out/run.mp4") + " (30 frames, 480 x 360)"), std::string::npos) << o.out;
    // A second run of the same length gives the lossless reference, so the scene has to draw the
    // same in both runs.
    ASSERT_EQ(w.run({game, "--frames", "30", "--out", w.path("last.png")}).status, 0);
    const media_test::Movie m = media_test::readMp4(w.path("out/run.mp4"));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.width, 480);
    EXPECT_EQ(m.height, 360);
    ASSERT_EQ(m.frames.size(), 30u);
    EXPECT_NEAR(double(m.videoDurationMs), 1000.0, 20.0) << "FrameSpeed 2: 30 frames of 33 ms";
    const runner::Image last = runner_test::png(w.path("last.png"));
    // The loop below indexes both pictures by the same i, so their sizes must agree first.
    ASSERT_EQ(last.pixels.size(), m.frames.back().size());
    double diff = 0;
    // Averaged over the picture, since single pixels at sharp edges may stray far in lossy video.
    for (size_t i = 0; i < last.pixels.size(); ++i) diff += channelDiff(last.pixels[i], m.frames.back()[i]);
    EXPECT_LT(diff / double(last.pixels.size()), 6.0) << "mean of the worst channel's difference";
}

}  // namespace
