// The process-wide 64 x 64 picture through which the PaintTile handler draws a tile,
// shared by every surface and made again only when a tile of another depth is painted.
// It is given back only when a later painting replaces it.
#pragma once

#include <cstdint>

#include "module/plugin/host_interface.h"

inline constexpr int32_t kTileSize = 64;

extern HostRef sTilePic;        // null until the first tile painting
extern int32_t sTilePicDepth;   // the depth sTilePic was asked for; -1 at first
