// For tests that run a blit twice, through the fast paths and through the plain reference
// blit, and compare the results. Native only: the twin is the software platform's.
#pragma once

#if !defined(_WIN32)

#include <cstdint>
#include <vector>

#include "platform/gdi_fixture.h"
#include "platform/soft/softwin.h"

namespace platform_test {

// While it lives, every BitBlt goes through the reference blit (when on).
struct ReferenceBlits {
    explicit ReferenceBlits(bool on) { SoftUseReferenceBlits(on); }
    ~ReferenceBlits() { SoftUseReferenceBlits(0); }
};

// All bits of a raw pixel value of the depth.
inline uint32_t fullMask(Depth d) {
    static const uint32_t masks[] = {1, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
    return masks[int(d)];
}

// Every raw pixel value, row by row.
inline std::vector<uint32_t> contents(const TestBitmap& b) {
    std::vector<uint32_t> out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) out.push_back(b.raw(x, y));
    return out;
}

}  // namespace platform_test

#endif
