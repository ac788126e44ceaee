// The mixer: every sound of a scene mixed into 16-bit samples, on the scene's own clock.
//
// Time is in milliseconds on the mixer's timeline, which starts at 0 with its first
// sample. Time t falls on sample frame
//
//     frameAt(t) = floor(t * rate / 1000)        (0 for t <= 0; 64-bit integer arithmetic)
//
// so at 44100 Hz a sound played at t = 170 starts at frame 7497, and render(t) ends just
// before that frame. A frame holds one sample per channel; the voices are summed in float
// and each sum x becomes the 16-bit sample floor(clamp(x, -1, 1) * 32767 + 0.5), so a
// sound's sample 0.5 at full volume comes out as 16384. Rendering is exact: the output
// depends only on the calls and their times, never on how rendering is split into pieces,
// so a headless scene gives the same samples on every run.
//
// Every operation takes the time it happens at. A time that is already rendered means
// "now": the next frame to render. A live device (LiveAudio) pulls frames as it needs
// them, and its callers pass time 0 for "now". A mixer is driven either by time (render,
// advanceTo) or by a live device, not by both. All calls are safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "runner/media/sound.h"

namespace runner::media {

using VoiceId = uint64_t;  // 0 is never a voice

class Mixer {
public:
    static constexpr int kMaxVoices = 32;  // sounds at once, besides the music; the oldest gives way

    // 8000 to 192000 Hz, 1 or 2 channels; other values throw std::invalid_argument.
    explicit Mixer(int rate = 44100, int channels = 2);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    static int64_t frameAt(int64_t ms, int rate) { return ms <= 0 ? 0 : ms * rate / 1000; }
    int64_t frameAt(int64_t ms) const { return frameAt(ms, rate_); }
    // Frames rendered so far: the next frame to render.
    int64_t position() const;

    // Plays the sound once from its start at atMs. volume 0..1; pan -1 (left) .. 1
    // (right), where 0 leaves both sides at full volume and the far side fades linearly.
    // Sounds of another rate are resampled (linear interpolation). 0 for a null sound.
    VoiceId play(std::shared_ptr<const Sound> sound, double volume = 1, double pan = 0, int64_t atMs = 0);
    // Ends the voice at atMs. False when it has already ended (or never was).
    bool stop(VoiceId voice, int64_t atMs = 0);
    // Ends every voice of the sound at atMs (the music track aside); how many there were.
    int stop(const Sound* sound, int64_t atMs = 0);
    // Not yet ended: sounding, or due to start.
    bool playing(VoiceId voice) const;
    int voices() const;  // voices not yet ended, the music's included

    // The one music track: plays the sound from its start at atMs, looping, in place of
    // any music before.
    void playMusic(std::shared_ptr<const Sound> track, double volume = 1, int64_t atMs = 0);
    void stopMusic(int64_t atMs = 0);
    bool musicPlaying() const;

    // Renders from position() up to frameAt(untilMs) (nothing when that is not ahead) and
    // returns those frames, interleaved. advanceTo does the same for the sinks only.
    std::vector<int16_t> render(int64_t untilMs);
    void advanceTo(int64_t untilMs);
    // The next `frames` frames, for a live device.
    void renderFrames(int16_t* out, int64_t frames);

    // Sinks see every frame rendered, in order, on the thread that rendered it:
    // (first frame's index on the timeline, interleaved samples, frame count).
    using Sink = std::function<void(int64_t firstFrame, const int16_t* samples, int64_t frames)>;
    int addSink(Sink sink);
    void removeSink(int id);

private:
    struct Voice;
    void mixLocked(int16_t* out, int64_t frames);
    void deliver(int64_t firstFrame, const int16_t* samples, int64_t frames);
    VoiceId addVoiceLocked(std::shared_ptr<const Sound> sound, double volume, double pan, int64_t atMs, bool music);

    const int rate_, channels_;
    mutable std::mutex mutex_;
    int64_t position_ = 0;
    VoiceId nextVoice_ = 1;
    std::vector<Voice> voices_;  // in the order they were played: the mix sums in this order
    std::vector<float> mix_;     // scratch
    std::mutex sinkMutex_;
    std::vector<std::pair<int, Sink>> sinks_;
    int nextSink_ = 1;
};

}  // namespace runner::media
