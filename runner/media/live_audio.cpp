// Live playback: SDL2_mixer's music hook hands each device buffer to the mixer.
#include "runner/media/live_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace runner::media {

namespace {

// Device buffers of 1024 frames: about 23 ms at 44100 Hz, the latency of a play.
constexpr int kDeviceFrames = 1024;

// alsa-lib, which SDL loads itself when it tries its ALSA driver, prints every step of a
// failed open to stderr (eight lines for "no card"). While a device is being opened, the
// messages alsa-lib would print on this thread go to a handler of this thread's own
// instead (alsa-lib's local handler, which takes exactly what its default handler would
// print): a device that opens gets them printed as alsa-lib prints them, and a failure is
// said by spritehost's own line alone. Other threads and a handler of the program's own are
// untouched. The library is reached by its soname, which is the copy SDL loads; without it
// there is nothing to keep quiet.
using AlsaLocalHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt,
                                  va_list args);
using AlsaSetLocal = AlsaLocalHandler (*)(AlsaLocalHandler);
using AlsaStrError = const char* (*)(int);

thread_local std::string tAlsaMessages;
thread_local AlsaStrError tAlsaStrError = nullptr;

void keepAlsaMessage(const char* file, int line, const char* function, int err, const char* fmt, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, args);
    tAlsaMessages += std::string("ALSA lib ") + (file ? file : "") + ":" + std::to_string(line) + ":(" +
                     (function ? function : "") + ") " + text;
    if (err != 0 && tAlsaStrError != nullptr) tAlsaMessages += std::string(": ") + tAlsaStrError(err);
    tAlsaMessages += "\n";
}

class AlsaMessagesKept {
public:
    AlsaMessagesKept() {
        library_ = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) return;
        setLocal_ = reinterpret_cast<AlsaSetLocal>(dlsym(library_, "snd_lib_error_set_local"));
        tAlsaStrError = reinterpret_cast<AlsaStrError>(dlsym(library_, "snd_strerror"));
        if (setLocal_ != nullptr) before_ = setLocal_(&keepAlsaMessage);
    }
    ~AlsaMessagesKept() {
        if (setLocal_ != nullptr) setLocal_(before_);
        if (!dropped_ && !tAlsaMessages.empty()) std::fputs(tAlsaMessages.c_str(), stderr);
        tAlsaMessages.clear();
        tAlsaStrError = nullptr;
        if (library_ != nullptr) dlclose(library_);
    }
    AlsaMessagesKept(const AlsaMessagesKept&) = delete;
    AlsaMessagesKept& operator=(const AlsaMessagesKept&) = delete;
    // The open failed: what alsa-lib said is not printed.
    void drop() { dropped_ = true; }

private:
    void* library_ = nullptr;
    AlsaSetLocal setLocal_ = nullptr;
    AlsaLocalHandler before_ = nullptr;
    bool dropped_ = false;
};

}  // namespace

std::unique_ptr<LiveAudio> LiveAudio::open(Mixer& mixer, std::string& error) {
    if (Mix_QuerySpec(nullptr, nullptr, nullptr) != 0) {
        error = "an audio device is open already";
        return nullptr;
    }
    AlsaMessagesKept alsa;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no sound: ") + SDL_GetError();
        alsa.drop();
        return nullptr;
    }
    if (Mix_OpenAudioDevice(mixer.rate(), AUDIO_S16SYS, mixer.channels(), kDeviceFrames, nullptr, 0) != 0) {
        error = std::string("no sound: ") + Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        alsa.drop();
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
