// Sounds: made from a script's samples, or decoded whole through SDL2_mixer.
#include "runner/media/sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace runner::media {

std::shared_ptr<const Sound> soundFromSamples(std::vector<float> samples, int rate, std::string& error) {
    if (rate < 1 || rate > kMaxSoundRate) {
        error = "a sound's rate is 1 to " + std::to_string(kMaxSoundRate) + " Hz, not " + std::to_string(rate);
        return nullptr;
    }
    for (float& s : samples) s = std::isnan(s) ? 0.0f : std::clamp(s, -1.0f, 1.0f);
    auto sound = std::make_shared<Sound>();
    sound->rate = rate;
    sound->channels = 1;
    sound->samples = std::move(samples);
    return sound;
}

namespace {

// SDL2_mixer decodes only while an audio device is open, into that device's format. An
// open one (live playback's) serves as it is; otherwise a device is opened for the load on
// SDL's dummy driver, which needs no hardware and plays nothing.
class DecodingDevice {
public:
    DecodingDevice() = default;
    DecodingDevice(const DecodingDevice&) = delete;
    DecodingDevice& operator=(const DecodingDevice&) = delete;

    ~DecodingDevice() {
        if (ownDevice_) Mix_CloseAudio();
        if (ownSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open(int rate, int channels, std::string& error) {
        if (Mix_QuerySpec(nullptr, nullptr, nullptr) != 0) return true;
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
            // The hint as it was (an environment variable reads as the hint) comes back after.
            const char* was = SDL_GetHint(SDL_HINT_AUDIODRIVER);
            const std::string before = was != nullptr ? was : "";
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
            const int status = SDL_InitSubSystem(SDL_INIT_AUDIO);
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
            if (was != nullptr && SDL_getenv(SDL_HINT_AUDIODRIVER) == nullptr) SDL_SetHint(SDL_HINT_AUDIODRIVER, before.c_str());
            if (status != 0) {
                error = std::string("cannot start SDL's audio: ") + SDL_GetError();
                return false;
            }
            ownSubsystem_ = true;
        }
        // Small buffers: closing waits for the dummy device to play out the one under way.
        if (Mix_OpenAudioDevice(rate, AUDIO_F32SYS, channels, 256, nullptr, 0) != 0) {
            error = std::string("cannot open an audio device to decode on: ") + Mix_GetError();
            return false;
        }
        ownDevice_ = true;
        return true;
    }

private:
    bool ownSubsystem_ = false;
    bool ownDevice_ = false;
};

}  // namespace

std::shared_ptr<const Sound> loadSound(const std::string& path, int rate, int channels, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path + ": no such sound file";
        return nullptr;
    }
    DecodingDevice device;
    std::string reason;
    if (!device.open(rate, channels, reason)) {
        error = path + ": " + reason;
        return nullptr;
    }
    int deviceRate = 0, deviceChannels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&deviceRate, &format, &deviceChannels);
    if ((format != AUDIO_F32SYS && format != AUDIO_S16SYS) || deviceChannels < 1 || deviceChannels > 2) {
        error = path + ": the open audio device has a format sounds cannot be decoded into";
        return nullptr;
    }
    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    if (chunk == nullptr) {
        error = path + ": cannot decode the sound (" + Mix_GetError() + ")";
        return nullptr;
    }
    auto sound = std::make_shared<Sound>();
    sound->rate = deviceRate;
    sound->channels = deviceChannels;
    const size_t bytesPerFrame = (format == AUDIO_F32SYS ? 4 : 2) * static_cast<size_t>(deviceChannels);
    const size_t count = chunk->alen / bytesPerFrame * deviceChannels;
    sound->samples.resize(count);
    if (format == AUDIO_F32SYS) {
        std::memcpy(sound->samples.data(), chunk->abuf, count * sizeof(float));
        for (float& s : sound->samples) s = std::isnan(s) ? 0.0f : std::clamp(s, -1.0f, 1.0f);
    } else {
        for (size_t i = 0; i < count; ++i) {
            int16_t v;
            std::memcpy(&v, chunk->abuf + i * 2, 2);
            sound->samples[i] = static_cast<float>(v) / 32768.0f;
        }
    }
    Mix_FreeChunk(chunk);
    return sound;
}

}  // namespace runner::media
