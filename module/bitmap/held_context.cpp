// HeldContext: a memory device context that holds one bitmap selected, and the copies
// between held bitmaps.
#include "module/bitmap/held_context.h"

#include "module/bitmap/debug_texts.h"

// A raw colour-table index as a text or background colour (0x10FF0000 | n); MinGW's
// headers lack it.
#ifndef DIBINDEX
#define DIBINDEX(n) ((COLORREF)(0x10FF0000 | (DWORD)(WORD)(n)))
#endif

HDC HeldContext::holdAnew(HBITMAP bitmap, const char* textIfNone) {
    release();  // another bitmap in this place (or none held): the old one goes back first
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        debug_text::write(textIfNone);
        return nullptr;
    }
    HGDIOBJ previous = SelectObject(dc, bitmap);
    if (previous == nullptr) {  // selected elsewhere, or refused: nothing to draw through
        DeleteDC(dc);
        return nullptr;
    }
    dc_ = dc;
    bitmap_ = bitmap;
    previous_ = previous;
    mono_ = MonoInColour::Default;
    return dc_;
}

void HeldContext::release() {
    if (dc_ == nullptr) return;
    SelectObject(dc_, previous_);
    DeleteDC(dc_);  // also when the bitmap would not come out: it survives a deleted context
    dc_ = nullptr;
    bitmap_ = nullptr;
    previous_ = nullptr;
}

void HeldContext::setMonoColours(MonoInColour mono) {
    if (dc_ == nullptr) return;
    // A fresh context's colours turn a monochrome 1 into white, which in an 8-bit
    // destination is index 215, not all ones: ANDed, it would clear index bits. DIBINDEX
    // gives raw indices instead, so a 1 keeps the destination and a 0 clears it.
    if (mono == MonoInColour::KeepOrClear) {
        SetBkColor(dc_, DIBINDEX(255));
        SetTextColor(dc_, DIBINDEX(0));
    } else {
        SetBkColor(dc_, 0x00FFFFFF);
        SetTextColor(dc_, 0x00000000);
    }
    mono_ = mono;
}

void blitHeld(HeldContext& source, HBITMAP sourceBitmap, int32_t sx, int32_t sy, int32_t width, int32_t height,
              HeldContext& destination, HBITMAP destinationBitmap, int32_t dx, int32_t dy, DWORD rop,
              MonoInColour mono) {
    if (sourceBitmap == nullptr || destinationBitmap == nullptr) return;  // nothing to draw with or on
    if (sourceBitmap == destinationBitmap) {
        // One bitmap cannot be selected into two contexts: the platform draws nothing.
        source.hold(sourceBitmap, debug_text::kSrcDCNil);
        return;
    }
    HDC sourceDC = source.hold(sourceBitmap, debug_text::kSrcDCNil);
    HDC destinationDC = destination.hold(destinationBitmap, debug_text::kDestDCNil);
    if (sourceDC == nullptr || destinationDC == nullptr) return;
    if (source.monochrome() && !destination.monochrome()) destination.useMonoColours(mono);
    if (!source.monochrome() && destination.monochrome()) source.useFreshBackground();
    BitBlt(destinationDC, dx, dy, width, height, sourceDC, sx, sy, rop);
}
