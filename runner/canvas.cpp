// The drawing operations of a Canvas, on picture pixels or through a device context.
#include "runner/canvas.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace runner {

namespace {

// A 32-bit top-down DIB selected into a DC of its own, for the round trip through a
// graphics object's context.
class Scratch {
public:
    // On any failure the constructor still returns normally and leaves bits() null, which withArea
    // takes as nothing to draw on; the destructor then releases whatever was made up to that
    // point.
    Scratch(int w, int h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // A negative height makes the rows run from the top down, as in a picture's buffer. Rows
        // of 32-bit pixels need no padding, so row r starts at bits + r * w.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap_ == nullptr) return;
        dc_ = CreateCompatibleDC(nullptr);
        if (dc_ == nullptr) return;
        previous_ = SelectObject(dc_, bitmap_);
        bits_ = static_cast<uint32_t*>(bits);
    }
    ~Scratch() {
        // The order matters: a bitmap cannot be deleted while it is selected into a DC, so the
        // earlier object goes back first, then the DC goes, then the bitmap.
        if (dc_ != nullptr) {
            SelectObject(dc_, previous_);
            DeleteDC(dc_);
        }
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint32_t* bits() const { return dc_ != nullptr ? bits_ : nullptr; }
    HDC dc() const { return dc_; }

private:
    HBITMAP bitmap_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    uint32_t* bits_ = nullptr;
};

}  // namespace

// Clips the rectangle to the canvas and calls draw at most once, with a buffer, its stride, its
// origin (ox, oy) and the half-open bounds x0..x1, y0..y1. Canvas pixel (x, y) lies at p[(y - oy)
// * stride + (x - ox)], and draw must stay inside the bounds. It is not called when nothing is
// left after clipping or there is nothing to draw on.
template <class Draw>
void Canvas::withArea(int x, int y, int w, int h, Draw draw) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // Added in 64 bits, so a rectangle whose far edge lies past the int range is cut at the canvas
    // edge instead of wrapping: x = 10 with w = INT_MAX ends at width_.
    const int x1 = std::min<long long>(static_cast<long long>(x) + w, width_);
    const int y1 = std::min<long long>(static_cast<long long>(y) + h, height_);
    if (x1 <= x0 || y1 <= y0) return;
    if (pixels_ != nullptr) {
        draw(pixels_, width_, 0, 0, x0, y0, x1, y1);
        return;
    }
    if (dc_ == nullptr) return;
    const int aw = x1 - x0, ah = y1 - y0;
    Scratch scratch(aw, ah);
    if (scratch.bits() == nullptr) return;
    // The present pixels come in first because draw may leave some of them untouched, while the
    // copy back at the end writes the whole rectangle.
    BitBlt(scratch.dc(), 0, 0, aw, ah, dc_, x0, y0, SRCCOPY);
    // GDI may batch its calls, so the copy must be flushed before the DIB's memory is read or
    // written directly.
    GdiFlush();
    draw(scratch.bits(), aw, x0, y0, x0, y0, x1, y1);
    BitBlt(dc_, x0, y0, aw, ah, scratch.dc(), 0, 0, SRCCOPY);
}

void Canvas::fillRect(int x, int y, int w, int h, uint32_t colour) {
    colour &= 0x00FFFFFFu;
    withArea(x, y, w, h, [&](uint32_t* p, int stride, int ox, int oy, int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) std::fill(p + (yy - oy) * stride + (x0 - ox), p + (yy - oy) * stride + (x1 - ox), colour);
    });
}

void Canvas::fillOval(int x, int y, int w, int h, uint32_t colour) {
    if (w <= 0 || h <= 0) return;
    colour &= 0x00FFFFFFu;
    // Pixel centres inside the ellipse inscribed in the rectangle, in doubled units.
    const long long a = w, b = h;
    // The test is dx²/a² + dy²/b² <= 1 multiplied out to stay in integers. For w = h = 4 the
    // doubled offsets are -3, -1, 1, 3: the corner gives 288 > 256 and stays out, its neighbour
    // gives 160 and is filled. Offsets count from the unclipped x and y, so a clipped oval keeps
    // its shape.
    withArea(x, y, w, h, [&](uint32_t* p, int stride, int ox, int oy, int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            const long long dy = 2LL * (yy - y) + 1 - b;
            for (int xx = x0; xx < x1; ++xx) {
                const long long dx = 2LL * (xx - x) + 1 - a;
                if (dx * dx * b * b + dy * dy * a * a <= a * a * b * b) p[(yy - oy) * stride + (xx - ox)] = colour;
            }
        }
    });
}

void Canvas::line(int x0, int y0, int x1, int y1, uint32_t colour) {
    colour &= 0x00FFFFFFu;
    const int left = std::min(x0, x1), top = std::min(y0, y1);
    // One is added to each extent because both ends are drawn; a horizontal line still needs an
    // area one row high.
    withArea(left, top, std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1,
             [&](uint32_t* p, int stride, int ox, int oy, int cx0, int cy0, int cx1, int cy1) {
                 // Bresenham over the whole line, plotting what lies in the clipped area.
                 int x = x0, y = y0;
                 const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
                 const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
                 // For (0, 0) to (3, 1), err starts at 3 - 1 = 2 and the points are (0, 0), (1,
                 // 0), (2, 1), (3, 1).
                 int err = dx + dy;
                 for (;;) {
                     if (x >= cx0 && x < cx1 && y >= cy0 && y < cy1) p[(y - oy) * stride + (x - ox)] = colour;
                     if (x == x1 && y == y1) break;
                     // Taken once, before either step, so both tests see the same error and a
                     // diagonal move is possible.
                     const int e2 = 2 * err;
                     if (e2 >= dy) {
                         err += dy;
                         x += sx;
                     }
                     if (e2 <= dx) {
                         err += dx;
                         y += sy;
                     }
                 }
             });
}

void Canvas::setPixel(int x, int y, uint32_t colour) { fillRect(x, y, 1, 1, colour); }

uint32_t Canvas::pixel(int x, int y) {
    // Stays as the answer when the callback does not run. A pixel that was read has its top byte
    // cleared, so it cannot be mistaken for this, not even white.
    uint32_t result = 0xFFFFFFFFu;
    withArea(x, y, 1, 1, [&](uint32_t* p, int stride, int ox, int oy, int, int, int, int) {
        result = p[(y - oy) * stride + (x - ox)] & 0x00FFFFFFu;
    });
    return result;
}

void Canvas::drawPixels(const uint32_t* src, int srcWidth, int srcHeight, int x, int y, bool skipWhite) {
    withArea(x, y, srcWidth, srcHeight, [&](uint32_t* p, int stride, int ox, int oy, int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            // Source rows are packed, srcWidth pixels each, and indexed from the unclipped corner:
            // at x = -2 the first pixel drawn is from[2].
            const uint32_t* from = src + static_cast<size_t>(yy - y) * srcWidth;
            uint32_t* to = p + (yy - oy) * stride;
            for (int xx = x0; xx < x1; ++xx) {
                const uint32_t c = from[xx - x] & 0x00FFFFFFu;
                if (!skipWhite || c != 0x00FFFFFFu) to[xx - ox] = c;
            }
        }
    });
}

void Canvas::fillMask(const uint8_t* mask, int w, int h, int x, int y, uint32_t colour) {
    colour &= 0x00FFFFFFu;
    withArea(x, y, w, h, [&](uint32_t* p, int stride, int ox, int oy, int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            const uint8_t* from = mask + static_cast<size_t>(yy - y) * w;
            uint32_t* to = p + (yy - oy) * stride;
            for (int xx = x0; xx < x1; ++xx) {
                // The mask has one byte per pixel, and any value but 0 paints the full colour;
                // there is no blending.
                if (from[xx - x] != 0) to[xx - ox] = colour;
            }
        }
    });
}

}  // namespace runner
