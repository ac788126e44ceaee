// Live playback: an audio device opened through SDL2_mixer and fed by a Mixer, so a live
// scene sounds as its headless WAV does.
#pragma once

#include <memory>
#include <string>

#include "runner/media/mixer.h"

namespace runner::media {

class LiveAudio {
public:
    // Opens the default device in the mixer's rate and channels (SDL converts if the
    // hardware differs) and starts pulling frames from the mixer on SDL's audio thread.
    // The driver is SDL's choice (SDL_AUDIODRIVER=dummy for none). The mixer must outlive
    // the LiveAudio. Null with a reason when there is no device; what alsa-lib would print
    // of that failed open is not printed (the reason says it).
    static std::unique_ptr<LiveAudio> open(Mixer& mixer, std::string& error);
    ~LiveAudio();
    LiveAudio(const LiveAudio&) = delete;
    LiveAudio& operator=(const LiveAudio&) = delete;

    const char* driver() const;  // SDL's audio driver, e.g. "pulseaudio"

private:
    explicit LiveAudio(Mixer& mixer) : mixer_(mixer) {}
    static void feed(void* self, unsigned char* stream, int bytes);

    Mixer& mixer_;
};

}  // namespace runner::media
