// Headless outputs of a scene's sound: the frames with their sound as an MP4, the sound
// alone as a WAV. Both take the sound from the scene's mixer as the frames come.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "runner/media/mixer.h"
#include "runner/present/presenter.h"

namespace runner::media {

// The mixer an output takes its sound from, and the tick of the scene's clock that is the
// mixer's time 0: a frame presented at tick T is at mixer time T - originMs. The mixer
// must outlive the output. Headless (liveClock null), outputs advance the mixer to each
// frame's time (several outputs on one mixer agree), so it is driven by time. Live, a
// sound device drives it, and an output places what the device renders at the scene's
// clock as it is rendered (liveClock, the tick count, read on the device's thread).
struct AudioFeed {
    Mixer* mixer = nullptr;
    int64_t originMs = 0;
    const std::atomic<uint32_t>* liveClock = nullptr;
};

// The end of a run's last frame: it shows as long as the frame before it did (33 ms when
// it is the only one).
struct FramePace {
    int64_t lastTick = -1, lastDelay = 0;
    void add(int64_t tick) {
        if (lastTick >= 0 && tick > lastTick) lastDelay = tick - lastTick;
        lastTick = tick;
    }
    int64_t end() const { return lastTick + (lastDelay > 0 ? lastDelay : 33); }
};

// --out NAME.mp4: every frame at the loop's pace, the file starting at the first frame's
// tick; with the mixer's sound over the same span when audio.mixer is set (live: each
// device buffer at the scene's time it was rendered, so a sound is within a buffer, about
// 23 ms, of the frame that played it; silence where the device played none). A frame of
// another size than the first is skipped, as in a GIF.
std::unique_ptr<Presenter> makeVideoOutput(const std::string& path, AudioFeed audio, std::string& error);

// --audio NAME.wav: the mixer's sound from its time 0 to the end of the last frame,
// 16-bit PCM at the mixer's rate and channels.
std::unique_ptr<Presenter> makeWavOutput(const std::string& path, AudioFeed audio, std::string& error);

}  // namespace runner::media
