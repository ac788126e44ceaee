// A from-scratch composition of a surface's frame, written for clarity: the backdrop
// repeated from surface (0, 0), then every visible sprite in list order through its mask
// (pure white, as the picture lands at the surface's depth, is transparent).
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.h"

namespace reference {

// The colour a 0x00RRGGBB picture pixel shows after being drawn into a bitmap of this
// depth and presented on a 32-bit window.
inline uint32_t throughDepth(uint32_t rgb, int depth) {
    auto channel = [&](int shift) { return (rgb >> shift) & 0xFFu; };
    auto join = [](uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; };
    switch (depth) {
        case 16: {
            auto expand = [](uint32_t c) {
                uint32_t q = c >> 3;
                return (q << 3) | (q >> 2);
            };
            return join(expand(channel(16)), expand(channel(8)), expand(channel(0)));
        }
        case 8: {
            // The blit's quantisation: nearest cube level to (c >> 3) * 8 + 4.
            auto level = [](uint32_t c) {
                uint32_t v = (c >> 3) * 8 + 4;
                return ((v * 2 + 51) / 102) * 51;
            };
            return join(level(channel(16)), level(channel(8)), level(channel(0)));
        }
        default:
            return rgb & 0x00FFFFFFu;
    }
}

struct Sprite {
    int32_t x, y;  // surface coordinates
    HostRef picture;
};

struct Scene {
    int width = 0, height = 0, depth = 8;
    int32_t scrollX = 0, scrollY = 0;
    HostRef backdrop = nullptr;      // repeated from surface (0, 0); none: black
    std::vector<Sprite> sprites;     // in list order
};

inline std::vector<uint32_t> compose(host::Host& h, const Scene& scene) {
    std::vector<uint32_t> frame(size_t(scene.width) * scene.height, 0);
    if (scene.backdrop != nullptr) {
        const int bw = h.pictureWidth(scene.backdrop), bh = h.pictureHeight(scene.backdrop);
        const uint32_t* bits = h.pictureBits(scene.backdrop);
        for (int y = 0; y < scene.height; ++y) {
            for (int x = 0; x < scene.width; ++x) {
                int64_t sx = (int64_t{x} + scene.scrollX) % bw, sy = (int64_t{y} + scene.scrollY) % bh;
                if (sx < 0) sx += bw;
                if (sy < 0) sy += bh;
                frame[size_t(y) * scene.width + x] = throughDepth(bits[sy * bw + sx], scene.depth);
            }
        }
    }
    for (const Sprite& s : scene.sprites) {
        if (s.picture == nullptr) continue;
        const int pw = h.pictureWidth(s.picture), ph = h.pictureHeight(s.picture);
        const uint32_t* bits = h.pictureBits(s.picture);
        for (int py = 0; py < ph; ++py) {
            for (int px = 0; px < pw; ++px) {
                const int64_t x = int64_t{s.x} - scene.scrollX + px, y = int64_t{s.y} - scene.scrollY + py;
                if (x < 0 || y < 0 || x >= scene.width || y >= scene.height) continue;
                const uint32_t c = throughDepth(bits[py * pw + px], scene.depth);
                if (c == 0x00FFFFFFu) continue;
                frame[size_t(y) * scene.width + size_t(x)] = c;
            }
        }
    }
    return frame;
}

// The control's area of the window, row-major.
inline std::vector<uint32_t> capture(const host::Window& window, int left, int top, int width, int height) {
    std::vector<uint32_t> out(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) out[size_t(y) * width + x] = window.pixel(left + x, top + y) & 0x00FFFFFFu;
    }
    return out;
}

// Number of differing pixels; the first difference in *where.
inline size_t differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width,
                          int* whereX = nullptr, int* whereY = nullptr) {
    size_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (count++ == 0 && whereX != nullptr) {
            *whereX = int(i % width);
            *whereY = int(i / width);
        }
    }
    return count;
}

}  // namespace reference
