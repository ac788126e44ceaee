// Rect16: a rectangle in the host's signed 16-bit arithmetic, as the overlap tests of the
// redraw engine and of the collision pass build it from a position and a size:
//
//   left = x, top = y, right = x + width, bottom = y + height, each cut to 16 bits, the sums
//   wrapping (so right may lie left of left, and bottom above top).
//
// Two edge rules are in use, each named where it is used:
//   overlapsStrictly  rectangles that only share an edge do not overlap (the redraw passes)
//   meetsOrTouches    rectangles that share an edge pass (the collision pair test's first
//                     step; the overlap such a pair leaves is empty)
#pragma once

#include <cstdint>

#include "module/wrap.h"

struct Rect16 {
    int16_t left, top, right, bottom;

    // Right of left and below top: the rectangle covers pixels.
    bool normal() const { return left < right && top < bottom; }
    // The sum wrapped past the 16-bit range in either direction.
    bool wraps() const { return right < left || bottom < top; }
};

inline Rect16 rect16(int32_t x, int32_t y, int32_t width, int32_t height) {
    const int16_t left = wrap::low16(x), top = wrap::low16(y);
    return {left, top, wrap::add16(left, wrap::low16(width)), wrap::add16(top, wrap::low16(height))};
}

inline bool overlapsStrictly(const Rect16& a, const Rect16& b) {
    return a.right > b.left && b.right > a.left && a.bottom > b.top && b.bottom > a.top;
}

// Without branches: the collision pass asks it of pairs whose outcome follows no pattern.
inline bool meetsOrTouches(const Rect16& a, const Rect16& b) {
    return (a.right >= b.left) & (b.right >= a.left) & (a.bottom >= b.top) & (b.bottom >= a.top);
}

// A rectangle's cover in plane units (coordinate + 32768), columns x0 .. x1 and rows
// y0 .. y1: along an axis where the rectangle is normal the pixels it covers, else the one
// pixel at its right (or bottom) end. The overlap grids file rectangles by it.
struct PlaneCover {
    int32_t x0, x1, y0, y1;
};

inline PlaneCover planeCoverOf(const Rect16& r) {
    PlaneCover c;
    if (r.left < r.right) {
        c.x0 = r.left + 32768, c.x1 = r.right - 1 + 32768;
    } else {
        c.x0 = c.x1 = r.right + 32768;
    }
    if (r.top < r.bottom) {
        c.y0 = r.top + 32768, c.y1 = r.bottom - 1 + 32768;
    } else {
        c.y0 = c.y1 = r.bottom + 32768;
    }
    return c;
}
