// Tile painting's picture: the process-wide 64 x 64 picture through which the PaintTile
// handler draws a tile (OffscreenBitmap::paintTileThroughEvent), shared by every surface
// and made again only when a tile of another depth is painted. It is given back only when
// a later painting replaces it.
#pragma once

#include <cstdint>

#include "module/geometry.h"
#include "module/plugin/host_interface.h"

extern HostRef sTilePic;        // null until the first tile painting
extern int32_t sTilePicDepth;   // the depth sTilePic was asked for; -1 at first

// Back to the start values. A program that links the module in (tests, benchmarks) keeps it
// loaded across hosts, while the plug-in is loaded afresh with each:
//   releaseTilePicture  the host stays: the picture is given back to it first;
//   forgetTilePicture   the host has gone and took the picture with it.
void releaseTilePicture();
void forgetTilePicture();
