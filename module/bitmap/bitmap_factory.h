// BitmapFactory: makes the surface's bitmaps and views and copies between them. It holds
// no state; the caller owns what a new... operation returns and destroys it through its
// virtual destructor.
#pragma once

#include <cstdint>

#include "module/plugin/host_interface.h"

class OffscreenBitmap;
class ControlView;

class BitmapFactory {
public:
    // Null when no memory for the object can be had.
    OffscreenBitmap* newBitmapFromPicture(HostRef picture, int16_t depth, uint8_t withMask);
    OffscreenBitmap* newBlankBitmap(int16_t width, int16_t height, int16_t depth);
    ControlView* newControlView(HostRef control);
    // The source repeated to at least minWidth x minHeight in whole copies (at its depth, no
    // mask), which a tiled copy turns into the same pixels as the source at any source
    // offset, in fewer pieces. Null when the source is that large already, has a mask or no
    // pixels, when whole copies would pass 32,767 pixels, or when the copy cannot be made.
    OffscreenBitmap* newRepeatedBitmap(OffscreenBitmap* source, int32_t minWidth, int32_t minHeight);

    // Through the source's mask when it has one (AND mask, OR colour), else a plain copy.
    void maskedBlit(OffscreenBitmap* source, int32_t sx, int32_t sy, int32_t width, int32_t height,
                    OffscreenBitmap* destination, int32_t dx, int32_t dy);
    // Fills the destination rectangle with the source repeated; destination pixel
    // (dx + i, dy + j) gets source ((sx + i) mod sw, (sy + j) mod sh). Signed 16-bit.
    void tiledBlit(OffscreenBitmap* source, int16_t sx, int16_t sy, int16_t width, int16_t height,
                   OffscreenBitmap* destination, int16_t dx, int16_t dy);
    // Copies onto the control's window, offset by the control's left and top.
    void presentToView(OffscreenBitmap* source, int32_t sx, int32_t sy, int32_t width, int32_t height,
                       ControlView* view, int32_t dx, int32_t dy);
};
