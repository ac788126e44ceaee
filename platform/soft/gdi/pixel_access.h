// One pixel of a bitmap by coordinates, for the per-pixel calls (GetPixel, the reference blit).
#pragma once

#include <cstdint>

#include "platform/soft/gdi/gdi_objects.h"

namespace soft {

// Raw value of pixel (x, y), which must lie inside the bitmap.
uint32_t readRaw(const Bitmap& bmp, int x, int y);
void writeRaw(Bitmap& bmp, int x, int y, uint32_t raw);

// The colour (Rgb) a raw value shows: mono 0/white, 8-bit its table colour, 555 by bit
// replication, 24/32 the RGB bits (alpha ignored).
uint32_t rgbOfRaw(const Bitmap& bmp, uint32_t raw);

}  // namespace soft
