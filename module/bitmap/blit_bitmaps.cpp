// blitBitmaps: one raster-operation copy between two platform bitmaps.
#include "module/bitmap/debug_texts.h"
#include "module/bitmap/offscreen_bitmap.h"

// A raw colour-table index as a text or background colour (0x10FF0000 | n); MinGW's
// headers lack it.
#ifndef DIBINDEX
#define DIBINDEX(n) ((COLORREF)(0x10FF0000 | (DWORD)(WORD)(n)))
#endif

void blitBitmaps(HBITMAP source, int32_t sx, int32_t sy, int32_t width, int32_t height, HBITMAP destination,
                 int32_t dx, int32_t dy, DWORD rop, MonoInColour mono) {
    if (source == nullptr || destination == nullptr) return;  // nothing to draw with or on

    HDC sourceDC = CreateCompatibleDC(nullptr);
    if (sourceDC == nullptr) debug_text::write(debug_text::kSrcDCNil);
    HGDIOBJ sourcePrevious = SelectObject(sourceDC, source);

    HDC destinationDC = CreateCompatibleDC(nullptr);
    if (destinationDC == nullptr) debug_text::write(debug_text::kDestDCNil);
    SelectObject(destinationDC, destination);

    // A fresh context turns a monochrome 1 into its white background, which in an 8-bit
    // destination is index 215, not all ones: ANDed, it would clear index bits. DIBINDEX
    // gives raw indices instead, so a 1 keeps the destination and a 0 clears it.
    if (mono == MonoInColour::KeepOrClear) {
        SetBkColor(destinationDC, DIBINDEX(255));
        SetTextColor(destinationDC, DIBINDEX(0));
    }

    BitBlt(destinationDC, dx, dy, width, height, sourceDC, sx, sy, rop);

    SelectObject(sourceDC, sourcePrevious);
    DeleteDC(destinationDC);
    DeleteDC(sourceDC);
}
