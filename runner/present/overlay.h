// The engine's work, shown over a frame (--overlay; F1 in a live window): the 128 x 128
// cells presented since the frame before, the boxes of the sprite pairs that raised
// Collision, and a corner line with the frame rate, sprites, cells and the frame's time.
//
// It is drawn on a copy of the frame for the presenters that show it; the window's own
// pixels, which the module composed and the script reads, never carry it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/draw/text.h"

namespace runner {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

// What one frame's overlay shows; positions in the window's pixels.
struct FrameWork {
    // Where the blits onto the window drew since the frame before: one per dirty cell, or
    // one for a whole control when it presented every cell at once.
    std::vector<Box> presented;
    std::vector<std::pair<Box, Box>> collisions;  // the two sprites' boxes of each Collision
    int sprites = 0;     // sprites on the window's controls
    double fps = 0;      // frames in the last second of the scene's clock
    double workMs = 0;   // real time from the frame's event to its presentation
};

// The 128 x 128 cells of the presented rectangles: each rectangle cut into cells from its
// own top-left corner (a control's cell grid starts there), the last ones narrower.
std::vector<Box> presentedCells(const std::vector<Box>& presented);

// "60.0 fps  12 sprites  3 cells  0.42 ms": the frame's time comes last, being the only
// figure a headless run does not repeat exactly.
std::string overlayLine(const FrameWork& work);

// Cells outlined in kCellColour, collision boxes in kCollisionColour, and the corner line
// in kTextColour on a dark band along the bottom edge.
inline constexpr uint32_t kCellColour = 0x00FF66;
inline constexpr uint32_t kCollisionColour = 0xFF3366;
inline constexpr uint32_t kTextColour = 0xFFFF66;
inline constexpr uint32_t kBandColour = 0x000000;
inline constexpr int kOverlayTextSize = 12;
inline constexpr int kOverlayBand = 16;  // the band's height in pixels
void drawOverlay(uint32_t* pixels, int width, int height, const FrameWork& work, Fonts& fonts);

}  // namespace runner
