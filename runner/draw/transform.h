// New pictures made from others: frames cut from a sprite sheet, mirror images, turns and
// magnifications. Pixels are 32-bit 0x00RRGGBB, top-down (runner::Image), and every
// result is exact: frames and flips copy pixels, quarter turns move them, and other
// turns and every scale sample the nearest source pixel, so a sprite's colours (and
// the pure white it leaves transparent) survive unchanged.
//
// Each function gives false with a reason (no "Picture." prefix: the caller names itself)
// for arguments it cannot take: a size of 0 or less, NaN or infinity, or a result larger
// than kMaxPictureSide either way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/draw/image_io.h"

namespace runner {

// The largest side of a picture the script may make (Picture.new's limit).
inline constexpr int kMaxPictureSide = 8192;

// A sprite sheet's layout: frames of width x height, `margin` pixels from the sheet's
// edges to the first frame and `spacing` pixels between two frames, as Tiled's tilesets
// are laid out.
struct SheetLayout {
    int width = 0, height = 0;
    int margin = 0, spacing = 0;
};

// The frames of a sheet in reading order (left to right, then top to bottom); a frame
// that would cross the sheet's right or bottom edge is not one. False when no frame fits.
bool cutSheet(const Image& sheet, const SheetLayout& layout, std::vector<Image>& frames, std::string& error);

// Mirrored left to right (h) and top to bottom (v).
void flipImage(const Image& src, bool h, bool v, Image& out);

// Turned clockwise on the screen by `degrees`. A multiple of 90 is exact: the pixels move,
// width and height swap on odd quarters. Any other angle gives the smallest picture that
// holds the turned one, each pixel the source pixel nearest the point that turns onto its
// centre, pure white where none does (transparent in a sprite).
bool rotateImage(const Image& src, double degrees, Image& out, std::string& error);

// Scaled by sx across and sy down, nearest pixel: the result is round(width * sx) by
// round(height * sy), at least 1 each way, and its pixel (x, y) is the source pixel
// (floor((x + 0.5) * width / newWidth), likewise down). Scales must be above 0.
bool scaleImage(const Image& src, double sx, double sy, Image& out, std::string& error);

}  // namespace runner
