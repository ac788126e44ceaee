// The surface's fixed geometry: the 64-pixel tile of the background plane, the 128-pixel
// cell of the DirtyGrid, the tile buffer's size and margin, and the control's size.
//
//   the control's size   ControlSize::of(bounds): the exact differences of its 16-bit
//                        edges (right - left, bottom - top), which every comparison and
//                        clip uses; buffers are made at its 16-bit cut (width16, height16),
//                        as a bitmap's size is 16-bit
//   tile buffer          whole tiles, two more than the view needs in each direction:
//                        tileBufferSpan(W) >= W + 2 * kTileSize, so the view lies inside it
//                        for every tile origin 0 .. kMostTileOrigin
//   DirtyGrid            cellsAcross(W) columns of kCellSize pixels, the last one reaching
//                        past the view's edge
#pragma once

#include <cstdint>

#include "module/plugin/host_interface.h"
#include "module/wrap.h"

inline constexpr int32_t kTileSize = 64;
inline constexpr int32_t kCellSize = 128;
// A tile origin lies in 0 .. kMostTileOrigin after every scroll; construction sets it to
// the middle.
inline constexpr int32_t kMostTileOrigin = 2 * kTileSize;
inline constexpr int32_t kFirstTileOrigin = kTileSize;

struct ControlSize {
    int32_t width, height;

    static ControlSize of(const HostRect& bounds) {
        return {int32_t{bounds.right} - bounds.left, int32_t{bounds.bottom} - bounds.top};
    }
    // The size a buffer is made at, and the control view's: each cut to 16 bits.
    int16_t width16() const { return wrap::low16(width); }
    int16_t height16() const { return wrap::low16(height); }
};

// The tile buffer's width (or height) for a view of this many pixels, divisions truncating.
inline int32_t tileBufferSpan(int32_t viewSpan) { return ((viewSpan + kTileSize - 1) / kTileSize + 2) * kTileSize; }
// DirtyGrid columns (or rows) for a view of this many pixels, divisions truncating.
inline int32_t cellsAcross(int32_t viewSpan) { return (viewSpan + kCellSize - 1) / kCellSize; }
// The tile column (or row) of a surface position: floor division, so -1 lies in tile -1.
inline int32_t tileOf(int32_t position) { return wrap::floorDiv64(position); }
// A surface position's offset into its tile, 0 .. kTileSize - 1.
inline int32_t offsetInTile(int32_t position) { return position & (kTileSize - 1); }

static_assert(kTileSize == 64, "tileOf divides by 64 with a shift");
