// The pieces of a tiled copy: the destination rectangle (dx, dy, width, height) filled
// with the source repeated, destination (dx + i, dy + j) taking source
// ((sx + i) mod sw, (sy + j) mod sh), remainders non-negative. A piece is the largest
// rectangle that does not wrap around the source's edges; pieces go band by band from
// the top, each band from left to right. All values are signed 16-bit.
//
//   source x = -10, source width 100, destination width 250:
//   | 90..99 | 0 .......... 99 | 0 .......... 99 | 0 .. 39 |
//   |  10    |      100        |      100        |   40    |
#pragma once

#include <cstdint>

#include "module/wrap.h"

struct TilePiece {
    int16_t sx, sy;          // in the source
    int16_t width, height;
    int16_t dx, dy;          // in the destination
};

// Calls piece(TilePiece) for each piece. A source of no positive width or height has
// no pieces.
template <class PieceFn>
void forEachTilePiece(int16_t sourceWidth, int16_t sourceHeight, int16_t sx, int16_t sy, int16_t width,
                      int16_t height, int16_t dx, int16_t dy, PieceFn&& piece) {
    if (sourceWidth <= 0 || sourceHeight <= 0) return;

    // The ends are cut to 16 bits like every other value; an end at or before the start
    // leaves nothing to fill. Each step advances by at least 1 and never past the end.
    const int16_t right = wrap::add16(dx, width);
    const int16_t bottom = wrap::add16(dy, height);
    int16_t startU = static_cast<int16_t>(sx % sourceWidth);
    if (startU < 0) startU = wrap::add16(startU, sourceWidth);
    int16_t v = static_cast<int16_t>(sy % sourceHeight);
    if (v < 0) v = wrap::add16(v, sourceHeight);

    for (int16_t y = dy; y < bottom;) {
        const int16_t band = wrap::min16(wrap::sub16(sourceHeight, v), wrap::sub16(bottom, y));
        int16_t u = startU;
        for (int16_t x = dx; x < right;) {
            const int16_t pieceWidth = wrap::min16(wrap::sub16(sourceWidth, u), wrap::sub16(right, x));
            piece(TilePiece{u, v, pieceWidth, band, x, y});
            x = wrap::add16(x, pieceWidth);
            u = 0;
        }
        y = wrap::add16(y, band);
        v = 0;
    }
}
