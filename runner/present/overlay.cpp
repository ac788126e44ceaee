// The overlay drawn over a copy of a frame: cell outlines, collision boxes, the corner line.
#include "runner/present/overlay.h"

#include <algorithm>
#include <cstdio>

#include "runner/draw/canvas.h"

namespace runner {

namespace {

// Draws the engine's work straight into the pixels it is given. drawOverlay outlines the cells
// first, then the collision boxes, and the corner line last, so its band covers outlines beneath
// it. The cell count in overlayLine comes from the same presentedCells that are outlined, so
// figure and picture agree.
constexpr int kCell = 128;

// The edges lie inside the box: at x 5 with width 10, the right one is at 14.
void outline(Canvas& c, const Box& b, uint32_t colour) {
    if (b.width <= 0 || b.height <= 0) return;
    c.fillRect(b.x, b.y, b.width, 1, colour);
    c.fillRect(b.x, b.y + b.height - 1, b.width, 1, colour);
    c.fillRect(b.x, b.y, 1, b.height, colour);
    c.fillRect(b.x + b.width - 1, b.y, 1, b.height, colour);
}

}  // namespace

std::vector<Box> presentedCells(const std::vector<Box>& presented) {
    std::vector<Box> cells;
    for (const Box& r : presented) {
        for (int y = 0; y < r.height; y += kCell) {
            for (int x = 0; x < r.width; x += kCell) {
                // A 300 x 100 rectangle gives widths 128, 128 and 44, each 100 high. Overlapping
                // rectangles are not merged, so shared cells count twice.
                cells.push_back({r.x + x, r.y + y, std::min(kCell, r.width - x), std::min(kCell, r.height - y)});
            }
        }
    }
    return cells;
}

std::string overlayLine(const FrameWork& work) {
    const size_t cells = presentedCells(work.presented).size();
    char text[128];
    std::snprintf(text, sizeof text, "%.1f fps  %d sprite%s  %zu cell%s  %.2f ms", work.fps, work.sprites,
                  work.sprites == 1 ? "" : "s", cells, cells == 1 ? "" : "s", work.workMs);
    return text;
}

void drawOverlay(uint32_t* pixels, int width, int height, const FrameWork& work, Fonts& fonts) {
    Canvas c(pixels, width, height);
    for (const Box& cell : presentedCells(work.presented)) outline(c, cell, kCellColour);
    for (const auto& [a, b] : work.collisions) {
        outline(c, a, kCollisionColour);
        outline(c, b, kCollisionColour);
    }
    SetText set;
    std::string error;
    // If the text cannot be set, the outlines stay and the band is left out too.
    if (!fonts.set(Fonts::defaultFile(), kOverlayTextSize, overlayLine(work), set, error)) return;
    const int top = height - kOverlayBand;
    // The 8 leaves 4 pixels on either side of the text.
    c.fillRect(0, top, std::min(width, set.advance + 8), kOverlayBand, kBandColour);
    c.fillMask(set.ink.data(), set.width, set.height, 4 + set.left, top + 2 + set.top, kTextColour);
}

}  // namespace runner
