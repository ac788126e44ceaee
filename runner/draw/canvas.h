// The small drawing API scripts get on pictures and on the g of PaintTile. Colours are
// 0xRRGGBB; pure white is what sprites leave transparent.
//
// A picture is drawn on in its own 32-bit pixels. A graphics object is reached only
// through its device context, so each operation copies the rectangle it covers out of
// the context, draws there and copies it back (the context clips both copies).
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace runner {

class Canvas {
public:
    // Over 32-bit pixels of a picture.
    Canvas(uint32_t* pixels, int width, int height) : pixels_(pixels), width_(width), height_(height) {}
    // Over a device context whose drawable size is width x height (or unknown: large).
    Canvas(HDC dc, int width, int height) : dc_(dc), width_(width), height_(height) {}

    void fillRect(int x, int y, int w, int h, uint32_t colour);
    void fillOval(int x, int y, int w, int h, uint32_t colour);
    void line(int x0, int y0, int x1, int y1, uint32_t colour);
    void setPixel(int x, int y, uint32_t colour);
    uint32_t pixel(int x, int y);  // 0xFFFFFFFF outside
    // Copies w x h source pixels to (x, y); with skipWhite, pure white pixels leave the
    // destination as it was.
    void drawPixels(const uint32_t* src, int srcWidth, int srcHeight, int x, int y, bool skipWhite);
    // Copies the canvas's w x h pixels at (x, y) to out (w * h, row-major); pixels outside
    // the canvas come out as 0xFFFFFFFF.
    void readPixels(int x, int y, int w, int h, uint32_t* out);
    // Sets to colour every pixel where the w x h mask at (x, y) is non-zero.
    void fillMask(const uint8_t* mask, int w, int h, int x, int y, uint32_t colour);

private:
    // Runs draw(pixels, stride, ox, oy) over the canvas area x, y, w, h clipped to it.
    template <class Draw>
    void withArea(int x, int y, int w, int h, Draw draw);

    uint32_t* pixels_ = nullptr;
    HDC dc_ = nullptr;
    int width_ = 0, height_ = 0;
};

}  // namespace runner
