// BitmapFactory: new bitmaps and views, and the masked, tiled and presenting copies.
#include "module/bitmap/bitmap_factory.h"

#include <cstdint>
#include <new>

#include "module/bitmap/control_view.h"
#include "module/bitmap/debug_texts.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "module/bitmap/tile_pieces.h"
#include "module/plugin/services.h"
#include "module/wrap.h"

// Creates bitmaps and views and copies pixels between them. tiledBlit splits its rectangle into
// pieces and sends each through maskedBlit, which picks a plain copy or a two-step masked one;
// presentToView copies the colour pixels straight to a window. The creators use non-throwing new,
// so a failed allocation comes back as null.
OffscreenBitmap* BitmapFactory::newBitmapFromPicture(HostRef picture, int16_t depth, uint8_t withMask) {
    return new (std::nothrow) OffscreenBitmap(picture, depth, withMask);
}

OffscreenBitmap* BitmapFactory::newBlankBitmap(int16_t width, int16_t height, int16_t depth) {
    return new (std::nothrow) OffscreenBitmap(width, height, depth);
}

ControlView* BitmapFactory::newControlView(HostRef control) { return new (std::nothrow) ControlView(control); }

OffscreenBitmap* BitmapFactory::newRepeatedBitmap(OffscreenBitmap* source, int32_t minWidth, int32_t minHeight) {
    if (source == nullptr || source->hasMask || source->colourBitmap == nullptr) return nullptr;
    const int32_t w = source->width, h = source->height;
    if (w < 1 || h < 1 || (w >= minWidth && h >= minHeight)) return nullptr;
    // Rounds up to whole copies: w = 50 and minWidth = 120 give (120 + 49) / 50 = 3, a width of
    // 150. A side that is already long enough stays at one copy.
    const int32_t across = w >= minWidth ? 1 : (minWidth + w - 1) / w;
    const int32_t down = h >= minHeight ? 1 : (minHeight + h - 1) / h;
    // Tiling arguments are 16-bit: the copy must keep a size that they can name.
    if (int64_t{w} * across > INT16_MAX || int64_t{h} * down > INT16_MAX) return nullptr;
    auto* repeated = new (std::nothrow) OffscreenBitmap(*source, across, down);
    // The object can exist although its construction did not finish; complete tells, and such a
    // copy is deleted here rather than handed out.
    if (repeated != nullptr && !repeated->complete) {
        delete repeated;
        return nullptr;
    }
    return repeated;
}

void BitmapFactory::maskedBlit(OffscreenBitmap* source, int32_t sx, int32_t sy, int32_t width, int32_t height,
                               OffscreenBitmap* destination, int32_t dx, int32_t dy) {
    if (source == nullptr || destination == nullptr) return;
    if (!source->hasMask) {
        blitHeld(source->colourContext(), source->colourBitmap, sx, sy, width, height,
                 destination->colourContext(), destination->colourBitmap, dx, dy, SRCCOPY);
        return;
    }
    if (source->maskBitmap == nullptr) return;  // no mask could be made: nothing to draw through

    // AND: white (1) keeps the destination, black (0) clears it; OR: the source's colours
    // go where it was cleared, its black (transparent) pixels change nothing.
    const MonoInColour mono = destination->depth == 8 ? MonoInColour::KeepOrClear : MonoInColour::Default;
    // For a destination pixel 0x123456, a white mask pixel keeps 0x123456 and the OR with black
    // leaves it so; a black mask pixel gives 0, and the OR then yields exactly the source colour.
    blitHeld(source->maskContext(), source->maskBitmap, sx, sy, width, height, destination->colourContext(),
             destination->colourBitmap, dx, dy, SRCAND, mono);
    // Must come second: done before the AND, the colours would mix with the old destination and
    // then be cleared by the black mask pixels.
    blitHeld(source->colourContext(), source->colourBitmap, sx, sy, width, height, destination->colourContext(),
             destination->colourBitmap, dx, dy, SRCPAINT);
}

void BitmapFactory::tiledBlit(OffscreenBitmap* source, int16_t sx, int16_t sy, int16_t width, int16_t height,
                              OffscreenBitmap* destination, int16_t dx, int16_t dy) {
    if (source == nullptr || destination == nullptr) return;
    // Source columns follow (sx + i) mod width: with a width of 10 and sx = 7, the column returns
    // to 0 at i = 3 and i = 13, so one piece cannot span those points. Each piece goes through the
    // mask, if there is one.
    forEachTilePiece(wrap::low16(source->width), wrap::low16(source->height), sx, sy, width, height, dx, dy,
                     [&](const TilePiece& p) {
                         maskedBlit(source, p.sx, p.sy, p.width, p.height, destination, p.dx, p.dy);
                     });
}

void BitmapFactory::presentToView(OffscreenBitmap* source, int32_t sx, int32_t sy, int32_t width,
                                  int32_t height, ControlView* view, int32_t dx, int32_t dy) {
    // A source without colour pixels is refused before its context is requested.
    if (source == nullptr || view == nullptr || source->colourBitmap == nullptr) return;

    HDC dc = source->colourDC(debug_text::kSrcDCNil);
    // The view's context addresses the window that holds the control.
    HDC viewDC = svc::graphicsDC(view->graphics);
    if (dc != nullptr)
        BitBlt(viewDC, wrap::add32(view->left, dx), wrap::add32(view->top, dy), width, height, dc, sx, sy, SRCCOPY);
}
