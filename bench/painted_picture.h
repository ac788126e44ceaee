// A host picture whose pixel (x, y) is colour(x, y) (0x00RRGGBB; white is transparent in
// sprites), for the micro benchmarks' sprites and backdrops.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

inline HostRef paintedPicture(host::Host& h, int width, int height, uint32_t (*colour)(int x, int y)) {
    HostRef p = h.newPicture(width, height);
    uint32_t* bits = h.pictureBits(p);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bits[size_t(y) * width + x] = colour(x, y);
    return p;
}
