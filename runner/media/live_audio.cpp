// Live playback: SDL2_mixer's music hook hands each device buffer to the mixer.
#include "runner/media/live_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

namespace runner::media {

namespace {

// Device buffers of 1024 frames: about 23 ms at 44100 Hz, the latency of a play.
constexpr int kDeviceFrames = 1024;

}  // namespace

std::unique_ptr<LiveAudio> LiveAudio::open(Mixer& mixer, std::string& error) {
    if (Mix_QuerySpec(nullptr, nullptr, nullptr) != 0) {
        error = "an audio device is open already";
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no sound: ") + SDL_GetError();
        return nullptr;
    }
    if (Mix_OpenAudioDevice(mixer.rate(), AUDIO_S16SYS, mixer.channels(), kDeviceFrames, nullptr, 0) != 0) {
        error = std::string("no sound: ") + Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<LiveAudio> live(new LiveAudio(mixer));
    Mix_HookMusic(&LiveAudio::feed, live.get());
    return live;
}

LiveAudio::~LiveAudio() {
    Mix_HookMusic(nullptr, nullptr);  // waits for a callback under way
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const char* LiveAudio::driver() const {
    const char* name = SDL_GetCurrentAudioDriver();
    return name != nullptr ? name : "";
}

void LiveAudio::feed(void* self, unsigned char* stream, int bytes) {
    auto* live = static_cast<LiveAudio*>(self);
    const int frameBytes = 2 * live->mixer_.channels();
    // The device was opened for 16-bit samples in the mixer's layout, so the buffer is aligned for them.
    live->mixer_.renderFrames(reinterpret_cast<int16_t*>(stream), bytes / frameBytes);
}

}  // namespace runner::media
