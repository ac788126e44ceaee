// The pixel test of two packed masks, apart from any sprite: do their opaque pixels meet
// where the masks overlap? The collision pass asks it of two sprites' bitmaps (pair_test.h
// finds where they overlap, in the host's 16-bit arithmetic); the test itself knows only
// the two masks and the overlap.
//
//   A's pixel (offAX + c, offAY + r) meets B's pixel (offBX + c, offBY + r)
//   for 0 <= c < overlapW, 0 <= r < overlapH; positions are 16-bit and wrap.
#pragma once

#include <cstdint>

class PackedMask;

struct PairGeometry {
    int16_t offAX, offAY, offBX, offBY, overlapW, overlapH;
};

// Some pixel of the overlap is opaque in both masks. An empty overlap: false.
bool packedOverlap(const PackedMask& maskA, const PackedMask& maskB, const PairGeometry& overlap);
// B's top-left pixel at (dx, dy) in A's pixels, without wrap: the opaque pixels meet.
bool packedOverlap(const PackedMask& maskA, const PackedMask& maskB, int32_t dx, int32_t dy);
