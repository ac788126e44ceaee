// The mixer: voices summed in float in the order they were played, converted to 16 bits.
#include "runner/media/mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace runner::media {

namespace {

// The end of a voice nobody has stopped. Being the largest value, it lets the stops and the mix
// take a plain std::min with it, with no separate case for "no end".
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// The NaN test has to come first: every comparison with NaN is false, so std::clamp would hand it
// straight through.
double unitOr(double v, double lo, double hi, double otherwise) { return std::isnan(v) ? otherwise : std::clamp(v, lo, hi); }

// The clamp comes before the scaling, so a sum of loud voices saturates and cannot wrap around.
// The ends come out symmetric: 1 gives floor(32767.5) = 32767, and -1 gives floor(-32766.5) =
// -32767.
int16_t toSample(float x) {
    x = std::clamp(x, -1.0f, 1.0f);
    return static_cast<int16_t>(std::floor(x * 32767.0f + 0.5f));
}

}  // namespace

// One playing of a sound. The upper 32 bits of pos are the source frame and the lower 32 the
// fraction towards the next one. pos lives here and not in the mixing loop, so each rendered piece
// carries on exactly where the last one left off.
struct Mixer::Voice {
    VoiceId id = 0;
    std::shared_ptr<const Sound> sound;
    float left = 0, right = 0;  // gains; a mono mixer uses left
    int64_t start = 0;          // first frame on the timeline
    int64_t end = kNever;       // the frame it stops at
    uint64_t pos = 0;           // place in the sound, 32.32 fixed point
    uint64_t step = 0;          // source frames per output frame, 32.32
    bool loop = false, music = false, done = false;

    // A voice due later counts too, but not one whose end is at or before its start: stopped
    // before it began, it is never heard.
    bool sounding(int64_t now) const { return !done && end > std::max(now, start); }
};

Mixer::Mixer(int rate, int channels) : rate_(rate), channels_(channels) {
    if (rate < 8000 || rate > 192000) throw std::invalid_argument("a mixer's rate is 8000 to 192000 Hz");
    if (channels != 1 && channels != 2) throw std::invalid_argument("a mixer has 1 or 2 channels");
}

Mixer::~Mixer() = default;

int64_t Mixer::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

// The caller holds mutex_. Returns 0, adding nothing, for a null sound or one whose channels or
// rate cannot be mixed.
VoiceId Mixer::addVoiceLocked(std::shared_ptr<const Sound> sound, double volume, double pan, int64_t atMs, bool music) {
    if (!sound || sound->channels < 1 || sound->channels > 2 || sound->rate < 1) return 0;
    if (!music) {
        int live = 0;
        // Voices still waiting for their start take up a place as well; the music does not.
        const auto counts = [&](const Voice& v) { return !v.music && v.sounding(position_); };
        for (const Voice& v : voices_) live += counts(v);
        if (live >= kMaxVoices) {
            // voices_ is in playing order, so the first match is the oldest. It is removed
            // outright and goes silent from the next frame rendered.
            auto oldest = std::find_if(voices_.begin(), voices_.end(), counts);
            voices_.erase(oldest);
        }
    }
    volume = unitOr(volume, 0, 1, 0);
    pan = unitOr(pan, -1, 1, 0);
    Voice v;
    v.id = nextVoice_++;
    v.sound = std::move(sound);
    if (channels_ == 2) {
        // Only the side away from the pan is turned down: pan 0.5 gives left 0.5 and right min(1,
        // 1.5) = 1, each times the volume.
        v.left = static_cast<float>(volume * std::min(1.0, 1.0 - pan));
        v.right = static_cast<float>(volume * std::min(1.0, 1.0 + pan));
    } else {
        v.left = v.right = static_cast<float>(volume);
    }
    v.start = std::max(frameAt(atMs), position_);
    // A 22050 Hz sound in a 44100 Hz mixer gets 2^31, half a source frame per output frame. The
    // shift comes before the division to keep that fraction.
    v.step = (static_cast<uint64_t>(v.sound->rate) << 32) / static_cast<uint64_t>(rate_);
    v.loop = v.music = music;
    voices_.push_back(std::move(v));
    return voices_.back().id;
}

VoiceId Mixer::play(std::shared_ptr<const Sound> sound, double volume, double pan, int64_t atMs) {
    std::lock_guard lock(mutex_);
    return addVoiceLocked(std::move(sound), volume, pan, atMs, false);
}

bool Mixer::stop(VoiceId voice, int64_t atMs) {
    std::lock_guard lock(mutex_);
    for (Voice& v : voices_) {
        if (v.id != voice) continue;
        if (!v.sounding(position_)) return false;
        // The end only ever moves earlier. After a stop at 500 ms, one at 200 ms takes effect, but
        // one at 800 ms changes nothing. A past time becomes the next frame to render.
        v.end = std::min(v.end, std::max(frameAt(atMs), position_));
        return true;
    }
    return false;
}

int Mixer::stop(const Sound* sound, int64_t atMs) {
    std::lock_guard lock(mutex_);
    int stopped = 0;
    for (Voice& v : voices_) {
        // Sounds are matched by address, so another Sound with equal samples is left playing.
        if (v.sound.get() != sound || v.music || !v.sounding(position_)) continue;
        v.end = std::min(v.end, std::max(frameAt(atMs), position_));
        ++stopped;
    }
    return stopped;
}

bool Mixer::playing(VoiceId voice) const {
    std::lock_guard lock(mutex_);
    for (const Voice& v : voices_) {
        if (v.id == voice) return v.sounding(position_);
    }
    return false;
}

int Mixer::voices() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.sounding(position_); }));
}

void Mixer::playMusic(std::shared_ptr<const Sound> track, double volume, int64_t atMs) {
    std::lock_guard lock(mutex_);
    // addVoiceLocked works out the same frame for the new track, since position_ cannot move under
    // the lock, so the old track ends exactly where the new one starts. With a null track the old
    // one still ends and nothing follows.
    const int64_t at = std::max(frameAt(atMs), position_);
    for (Voice& v : voices_) {
        if (v.music) v.end = std::min(v.end, at);
    }
    addVoiceLocked(std::move(track), volume, 0, atMs, true);
}

void Mixer::stopMusic(int64_t atMs) {
    std::lock_guard lock(mutex_);
    const int64_t at = std::max(frameAt(atMs), position_);
    for (Voice& v : voices_) {
        if (v.music) v.end = std::min(v.end, at);
    }
}

bool Mixer::musicPlaying() const {
    std::lock_guard lock(mutex_);
    return std::any_of(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.music && v.sounding(position_); });
}

// The caller holds mutex_, and out has room for frames * channels_ samples.
void Mixer::mixLocked(int16_t* out, int64_t frames) {
    const int64_t first = position_, last = position_ + frames;
    mix_.assign(static_cast<size_t>(frames) * channels_, 0.0f);
    for (Voice& v : voices_) {
        if (v.done) continue;
        const Sound& s = *v.sound;
        const int64_t length = s.frames();
        const uint64_t span = static_cast<uint64_t>(length) << 32;
        const float* data = s.samples.data();
        const int64_t to = std::min(last, v.end);
        for (int64_t f = std::max(first, v.start); f < to; ++f) {
            if (v.pos >= span) {
                // The test for length 0 also protects the modulo below, which would otherwise
                // divide by zero.
                if (!v.loop || length == 0) break;
                // The remainder keeps the fraction past the end, so a loop does not drift at its
                // seam.
                v.pos %= span;
            }
            const int64_t i = static_cast<int64_t>(v.pos >> 32);
            // The last frame blends into the first one when looping; otherwise b stays 0 and the
            // sound fades to silence within its last step.
            const int64_t next = i + 1 < length ? i + 1 : (v.loop ? 0 : -1);
            const float frac = static_cast<float>(v.pos & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
            float* o = &mix_[static_cast<size_t>(f - first) * channels_];
            float a[2], b[2] = {0, 0};
            for (int c = 0; c < s.channels; ++c) {
                a[c] = data[i * s.channels + c];
                if (next >= 0) b[c] = data[next * s.channels + c];
                a[c] += (b[c] - a[c]) * frac;
            }
            if (s.channels == 1) a[1] = a[0];
            if (channels_ == 2) {
                o[0] += a[0] * v.left;
                o[1] += a[1] * v.right;
            } else {
                o[0] += (s.channels == 1 ? a[0] : (a[0] + a[1]) * 0.5f) * v.left;
            }
            v.pos += v.step;
        }
        // Checked after the loop, so a sound that ran out in this piece stops counting at once in
        // playing() and voices().
        if (v.end <= last || (v.pos >= span && (!v.loop || length == 0))) v.done = true;
    }
    std::erase_if(voices_, [](const Voice& v) { return v.done; });
    for (size_t k = 0; k < mix_.size(); ++k) out[k] = toSample(mix_[k]);
    // Time moves on even when no voice sounded.
    position_ = last;
}

// Called with mutex_ released, so a sink may call play or position. It must not add or remove
// sinks or render, since those take sinkMutex_, which is held here.
void Mixer::deliver(int64_t firstFrame, const int16_t* samples, int64_t frames) {
    std::lock_guard lock(sinkMutex_);
    for (auto& [id, sink] : sinks_) sink(firstFrame, samples, frames);
}

std::vector<int16_t> Mixer::render(int64_t untilMs) {
    std::vector<int16_t> out;
    int64_t first = 0, frames = 0;
    {
        std::lock_guard lock(mutex_);
        first = position_;
        frames = std::max<int64_t>(frameAt(untilMs) - position_, 0);
        out.resize(static_cast<size_t>(frames) * channels_);
        if (frames > 0) mixLocked(out.data(), frames);
    }
    if (frames > 0) deliver(first, out.data(), frames);
    return out;
}

void Mixer::advanceTo(int64_t untilMs) {
    // In pieces of a second at most, so a long silence costs no long buffer.
    std::vector<int16_t> out;
    for (;;) {
        int64_t first = 0, frames = 0;
        {
            std::lock_guard lock(mutex_);
            first = position_;
            // At 44100 Hz, 2.5 seconds from the start go out as 44100, 44100 and 22050 frames.
            // position_ is read again each time, as the lock is free between pieces.
            frames = std::min<int64_t>(frameAt(untilMs) - position_, rate_);
            if (frames <= 0) return;
            out.resize(static_cast<size_t>(frames) * channels_);
            mixLocked(out.data(), frames);
        }
        deliver(first, out.data(), frames);
    }
}

void Mixer::renderFrames(int16_t* out, int64_t frames) {
    if (frames <= 0) return;
    int64_t first = 0;
    {
        std::lock_guard lock(mutex_);
        first = position_;
        mixLocked(out, frames);
    }
    deliver(first, out, frames);
}

int Mixer::addSink(Sink sink) {
    std::lock_guard lock(sinkMutex_);
    sinks_.emplace_back(nextSink_, std::move(sink));
    return nextSink_++;
}

// Waits for a delivery under way on another thread, so the sink is not called again once this
// returns.
void Mixer::removeSink(int id) {
    std::lock_guard lock(sinkMutex_);
    std::erase_if(sinks_, [id](const auto& s) { return s.first == id; });
}

}  // namespace runner::media
