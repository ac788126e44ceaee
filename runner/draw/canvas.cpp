// The drawing operations of a Canvas, on picture pixels or through a device context.
#include "runner/draw/canvas.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace runner {

namespace {

// A 32-bit top-down DIB selected into a DC of its own, for the round trip through a
// graphics object's context.
class Scratch {
public:
    // bits_ is set last, so a failure at either step leaves bits() null and withArea draws
    // nothing. The members start as null, which lets the destructor release just what was made.
    Scratch(int w, int h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // Negative for rows from the top down, so that y grows in the same direction here as in a
        // picture's buffer and the callbacks need only one formula for both.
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
        if (dc_ != nullptr) {
            // The DC must let go of the bitmap before the bitmap can be deleted, hence the earlier
            // object is put back first.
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

// All pixel access goes through here. The callback gets a buffer and the canvas position of its
// first pixel (ox, oy): 0, 0 for a picture, whose buffer is the whole canvas, and the clipped
// corner for a device context, whose buffer is only the area. So each callback subtracts ox and oy
// from canvas coordinates, and must keep within the half-open bounds it is given.
template <class Draw>
void Canvas::withArea(int x, int y, int w, int h, Draw draw) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The 64-bit sum keeps a far edge beyond the int range from wrapping before it is cut to the
    // canvas.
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
    // Needed even for operations that overwrite little: the copy back covers the full area, and
    // pixels the callback skipped must return unchanged.
    BitBlt(scratch.dc(), 0, 0, aw, ah, dc_, x0, y0, SRCCOPY);
    // Makes sure the batched copy has reached the DIB before the callback touches its memory.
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
    // Pixel centres inside the ellipse inscribed in the rectangle, in doubled units; the
    // products reach 2^124 for the largest rectangles.
    const __int128 a = w, b = h;
    withArea(x, y, w, h, [&](uint32_t* p, int stride, int ox, int oy, int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            // Widened before the subtraction, so a rectangle that starts far to the negative side
            // cannot overflow an int. With w = h = 3 the offsets are -2, 0, 2, and a corner gives
            // 72 <= 81, so an oval that small fills its whole square.
            const __int128 dy = 2 * (__int128{yy} - y) + 1 - b;
            for (int xx = x0; xx < x1; ++xx) {
                const __int128 dx = 2 * (__int128{xx} - x) + 1 - a;
                if (dx * dx * b * b + dy * dy * a * a <= a * a * b * b) p[(yy - oy) * stride + (xx - ox)] = colour;
            }
        }
    });
}

// Bresenham's line from (x0, y0) to (x1, y1), both ends drawn. Its step k (0 to the
// length along the major axis) moves k pixels along that axis and
// floor((2 * minor * k + major) / (2 * major)) along the other (major and minor the
// lengths along each), which is where the error term of the usual loop puts it; so only
// the steps that land in the area are visited, however far the ends lie beyond it.
void Canvas::line(int x0, int y0, int x1, int y1, uint32_t colour) {
    colour &= 0x00FFFFFFu;
    // The line's box is clipped here, ahead of withArea, because its full extent may not fit an
    // int: ends at INT_MIN and INT_MAX are 2^32 - 1 apart. After this the extents are at most the
    // canvas size.
    const int64_t left = std::max<int64_t>(std::min(x0, x1), 0), right = std::min<int64_t>(std::max(x0, x1), int64_t{width_} - 1);
    const int64_t top = std::max<int64_t>(std::min(y0, y1), 0), bottom = std::min<int64_t>(std::max(y0, y1), int64_t{height_} - 1);
    if (left > right || top > bottom) return;
    const int64_t dx = std::abs(int64_t{x1} - x0), dy = std::abs(int64_t{y1} - y0);
    const bool xMajor = dx >= dy;
    const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const int64_t start = xMajor ? x0 : y0, across = xMajor ? y0 : x0;
    // A line of one point gets -1 for both directions, which does no harm since only step 0 is
    // visited.
    const int64_t step = (xMajor ? x0 < x1 : y0 < y1) ? 1 : -1, acrossStep = (xMajor ? y0 < y1 : x0 < x1) ? 1 : -1;
    withArea(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left + 1), static_cast<int>(bottom - top + 1),
             [&](uint32_t* p, int stride, int ox, int oy, int cx0, int cy0, int cx1, int cy1) {
                 const int64_t low = xMajor ? cx0 : cy0, high = (xMajor ? cx1 : cy1) - 1;  // along the major axis
                 // The range of k for which start + step * k lies between low and high, cut to
                 // 0..major. A level line from x = -1000 to 1000 on a canvas 100 wide visits k =
                 // 1000 to 1099; drawn the other way, 901 to 1000.
                 const int64_t first = std::max<int64_t>(step > 0 ? low - start : start - high, 0);
                 const int64_t last = std::min<int64_t>(step > 0 ? high - start : start - low, major);
                 for (int64_t k = first; k <= last; ++k) {
                     // For major 3 and minor 1 the offsets at k = 0 to 3 are 0, 0, 1, 1. The
                     // product can reach about 2^65, hence the 128 bits, and a single point must
                     // not divide by zero.
                     const int64_t off = major == 0 ? 0 : static_cast<int64_t>((2 * __int128{minor} * k + major) / (2 * __int128{major}));
                     const int64_t m = start + step * k, n = across + acrossStep * off;
                     const int64_t x = xMajor ? m : n, y = xMajor ? n : m;
                     // The range of k bounds only the major axis; the other coordinate can still
                     // fall outside the area.
                     if (x >= cx0 && x < cx1 && y >= cy0 && y < cy1) p[(y - oy) * stride + (x - ox)] = colour;
                 }
             });
}

void Canvas::setPixel(int x, int y, uint32_t colour) { fillRect(x, y, 1, 1, colour); }

uint32_t Canvas::pixel(int x, int y) {
    // The answer for a position off the canvas, or when there is nothing to read from. Pixels that
    // were read have a zero top byte, so the two cannot be confused.
    uint32_t result = 0xFFFFFFFFu;
    withArea(x, y, 1, 1, [&](uint32_t* p, int stride, int ox, int oy, int, int, int, int) {
        result = p[(y - oy) * stride + (x - ox)] & 0x00FFFFFFu;
    });
    return result;
}

void Canvas::drawPixels(const uint32_t* src, int srcWidth, int srcHeight, int x, int y, bool skipWhite) {
    withArea(x, y, srcWidth, srcHeight, [&](uint32_t* p, int stride, int ox, int oy, int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            // Counted from the unclipped y, so rows cut off at the top are skipped in the source
            // too: at y = -3 the first row read is row 3.
            const uint32_t* from = src + static_cast<size_t>(yy - y) * srcWidth;
            uint32_t* to = p + (yy - oy) * stride;
            for (int xx = x0; xx < x1; ++xx) {
                const uint32_t c = from[xx - x] & 0x00FFFFFFu;
                // The top byte is cleared before the comparison, so white is recognised whatever
                // that byte held.
                if (!skipWhite || c != 0x00FFFFFFu) to[xx - ox] = c;
            }
        }
    });
}

void Canvas::readPixels(int x, int y, int w, int h, uint32_t* out) {
    // Every entry starts as the value pixel gives off the canvas, and the parts of the rectangle
    // that are clipped away keep it. The caller provides room for w * h entries.
    std::fill(out, out + static_cast<size_t>(w) * h, 0xFFFFFFFFu);
    // One call for the whole rectangle, so a device context costs a single round trip instead of
    // one for each pixel.
    withArea(x, y, w, h, [&](uint32_t* p, int stride, int ox, int oy, int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            const uint32_t* from = p + (yy - oy) * stride;
            uint32_t* to = out + static_cast<size_t>(yy - y) * w;
            for (int xx = x0; xx < x1; ++xx) to[xx - x] = from[xx - ox] & 0x00FFFFFFu;
        }
    });
}

void Canvas::fillMask(const uint8_t* mask, int w, int h, int x, int y, uint32_t colour) {
    colour &= 0x00FFFFFFu;
    withArea(x, y, w, h, [&](uint32_t* p, int stride, int ox, int oy, int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            // The mask holds w bytes to a row without padding, and is indexed from the unclipped
            // corner.
            const uint8_t* from = mask + static_cast<size_t>(yy - y) * w;
            uint32_t* to = p + (yy - oy) * stride;
            for (int xx = x0; xx < x1; ++xx) {
                if (from[xx - x] != 0) to[xx - ox] = colour;
            }
        }
    });
}

}  // namespace runner
