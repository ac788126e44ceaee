// Pictures in and out: PNG through libpng, animated GIF through giflib. Pixels are 32-bit
// 0x00RRGGBB, top-down, as the host keeps them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace runner {

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // width * height
};

// Reads a PNG of any colour type; pixels less than half opaque become pure white, which
// sprites show as transparent. False with a reason naming the file on failure.
bool loadPng(const std::string& path, Image& out, std::string& error);
bool savePng(const std::string& path, const uint32_t* pixels, int width, int height, std::string& error);

// An animated GIF written one frame at a time. A frame with at most 256 colours gets an
// exact palette of its own; a richer one is mapped to a fixed 6 x 7 x 6 colour cube.
class GifWriter {
public:
    GifWriter();
    ~GifWriter();
    bool open(const std::string& path, int width, int height, std::string& error);
    // delayMs: how long the frame shows; kept in 1/100 s with the rounding carried over.
    bool addFrame(const uint32_t* pixels, int delayMs, std::string& error);
    bool close(std::string& error);
    int frames() const { return frames_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    int frames_ = 0;
};

}  // namespace runner
