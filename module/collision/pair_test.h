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
#include "module/sprite/sprite_state.h"
#include "module/wrap.h"

// A rectangle in the 16-bit arithmetic of the pair test: [left, right] x [top, bottom],
// right = left + width wrapped (so it may lie left of left).
struct Rect16 {
    int16_t left, top, right, bottom;
    bool wraps() const { return right < left || bottom < top; }
};
inline Rect16 rect16(int32_t x, int32_t y, int32_t width, int32_t height) {
    const int16_t left = wrap::low16(x), top = wrap::low16(y);
    return {left, top, wrap::add16(left, wrap::low16(width)), wrap::add16(top, wrap::low16(height))};
}
// A sprite's rectangle; requires its Bitmap.
inline Rect16 rect16Of(const SpriteState* s) { return rect16(s->X, s->Y, s->Bitmap->width, s->Bitmap->height); }
// The pair test's first step: rectangles that fail it never collide (touching edges pass
// it; the overlap they leave is empty).
inline bool rectsMayMeet(const Rect16& a, const Rect16& b) {
    return !(a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top);
}

struct PairGeometry {
    int16_t offAX, offAY, offBX, offBY, overlapW, overlapH;
};

// False when the rectangles cannot meet (either bitmap missing, or apart); else the overlap.
bool pairGeometry(const SpriteState* a, const SpriteState* b, PairGeometry& out);

// The test pixel by pixel through the bitmaps' masks (a platform read per pixel).
bool testPairPerPixel(SpriteState* a, SpriteState* b);
// The same answer from the bitmaps' packed masks, compared a word at a time.
bool testPairPacked(SpriteState* a, SpriteState* b);
