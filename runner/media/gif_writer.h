// Animated GIFs through giflib, one frame at a time. Pixels are 32-bit 0x00RRGGBB.
//
// A frame of at most 256 colours gets an exact palette of its own. A richer one is
// quantised by libimagequant, which picks 256 colours for it and dithers. Its palette
// serves the rich frames after it as long as they come out nearly as well as it did on its
// own frame, so a scene's colours hold still from frame to frame; a frame it fits clearly
// worse gets a palette of its own, which serves from then on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace runner::media {

class GifWriter {
public:
    GifWriter();
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Browsers show a frame of a delay under 2/100 s for 1/10 s, so no frame is written
    // shorter: addFrame gives a shorter one kMinDelayCs (a caller merges such frames into
    // the one before, see delayCsFor).
    static constexpr int kMinDelayCs = 2;

    bool open(const std::string& path, int width, int height, std::string& error);
    // delayMs: how long the frame shows; kept in 1/100 s with the rounding carried over
    // (the frames' delays add up to their time in all, to 5 ms).
    bool addFrame(const uint32_t* pixels, int delayMs, std::string& error);
    // The delay, in 1/100 s, that addFrame would write now for delayMs, before the
    // kMinDelayCs floor.
    int delayCsFor(int delayMs) const;
    bool close(std::string& error);
    int frames() const { return frames_; }
    // Rich frames that got a palette of their own (the rest reused one).
    int palettesMade() const { return palettesMade_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    int frames_ = 0;
    int palettesMade_ = 0;
};

}  // namespace runner::media
