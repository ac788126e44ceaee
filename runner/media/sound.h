// Sounds held in memory: made from samples in a script, or decoded from .wav and .ogg
// files through SDL2_mixer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace runner::media {

// Float samples in -1..1 at `rate` Hz; interleaved left, right when stereo.
struct Sound {
    int rate = 0;
    int channels = 0;  // 1 or 2
    std::vector<float> samples;

    int64_t frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

constexpr int kMaxSoundRate = 384000;

// A mono sound from samples (a script's table): values beyond -1..1 are clamped and NaN
// is silence. Null with a reason unless 1 <= rate <= kMaxSoundRate.
std::shared_ptr<const Sound> soundFromSamples(std::vector<float> samples, int rate, std::string& error);

// A .wav or .ogg file decoded whole, converted to `rate` Hz and `channels` (1 or 2), the
// mixer's own format. Decoding needs no sound hardware: unless a live device is open, it
// runs on SDL's dummy audio driver. Null with a reason naming the file on failure.
std::shared_ptr<const Sound> loadSound(const std::string& path, int rate, int channels, std::string& error);

}  // namespace runner::media
