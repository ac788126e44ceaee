// The host's pixel stores: 32-bit top-down DIB sections, pixels 0x00RRGGBB.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace host {

// A width x height section (row 0 on top); null when the platform refuses it.
HBITMAP createDib32(int width, int height, uint32_t** bits);

// Writes colour (alpha cleared) to count pixels.
void fillPixels(uint32_t* bits, size_t count, uint32_t colour);

}  // namespace host
