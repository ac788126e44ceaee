// Pictures in and out: PNG through libpng (animated GIFs: runner/media/gif_writer.h).
// Pixels are 32-bit 0x00RRGGBB, top-down, as the host keeps them.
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
// The same, keeping each pixel's alpha: 0xAARRGGBB, 0xFF opaque (for maps' tilesets).
bool loadPngWithAlpha(const std::string& path, Image& out, std::string& error);
bool savePng(const std::string& path, const uint32_t* pixels, int width, int height, std::string& error);

}  // namespace runner
