// The pair test of the collision pass: do two sprites' opaque pixels meet at their current
// positions? All coordinates are signed 16-bit and wrap, as the host's rectangles do.
//
//   A at (ax, ay), B at (bx, by); the overlap starts at A's offset (offAX, offAY) and B's
//   (offBX, offBY), one of each pair 0, and spans overlapW x overlapH pixels:
//
//        ax        bx
//        +---------|--+            row r, column c of the overlap reads
//        |   A     |//|<- overlap  A at (offAX + c, offAY + r) and
//        +---------|--+--+         B at (offBX + c, offBY + r)
//                  |  B  |
//                  +-----+
#pragma once

#include <cstdint>

#include "module/bitmap/offscreen_bitmap.h"
#include "module/collision/mask_overlap.h"
#include "module/rect16.h"
#include "module/sprite/sprite_rects.h"
#include "module/sprite/sprite_state.h"

// False when the rectangles cannot meet (either bitmap missing, or apart); else the overlap.
bool pairGeometry(const SpriteState* a, const SpriteState* b, PairGeometry& out);

// The test pixel by pixel through the bitmaps' masks (a platform read per pixel).
bool testPairPerPixel(SpriteState* a, SpriteState* b);
// The same answer from the bitmaps' packed masks (packedOverlap).
bool testPairPacked(SpriteState* a, SpriteState* b);
