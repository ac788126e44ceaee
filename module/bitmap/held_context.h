// HeldContext: a memory device context that keeps one bitmap selected from its first use
// until it is let go, so that copies from and onto the bitmap cost their blits and nothing
// more. A bitmap can be selected into one context at a time: while it is held, every
// access of the module to it goes through this context, and whoever else wants to select
// it (a test reading pixels, say) lets the context go first (release).
//
// Colours: a context made anew has black text and a white background, and the platform
// converts monochrome to colour through the destination's text and background colours,
// colour to monochrome through the source's background colour. A held context keeps the
// colours of its last use; blits set them where a conversion reads them.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// How monochrome source pixels land in a colour destination.
enum class MonoInColour {
    Default,      // as in a fresh context: 0 black, 1 white
    KeepOrClear,  // 8-bit destinations only: 1 keeps all index bits, 0 clears them (an AND mask)
};

class HeldContext {
public:
    explicit HeldContext(bool monochrome) : monochrome_(monochrome) {}
    ~HeldContext() { release(); }
    HeldContext(const HeldContext&) = delete;
    HeldContext& operator=(const HeldContext&) = delete;

    // The context holding `bitmap`, made at the first call. Null when no context can be
    // made (`textIfNone` is written to the debugger output) or the bitmap cannot be
    // selected into it; the next call tries again.
    HDC hold(HBITMAP bitmap, const char* textIfNone) {
        if (dc_ != nullptr && bitmap_ == bitmap) return dc_;
        return holdAnew(bitmap, textIfNone);
    }
    // Deselects the bitmap and deletes the context; nothing when none is held.
    void release();
    // The colours through which monochrome pixels reach this (colour) context's bitmap.
    void useMonoColours(MonoInColour mono) {
        if (mono != mono_) setMonoColours(mono);
    }
    // The background colour through which this (colour) context's bitmap becomes
    // monochrome: pure white turns into 1, as in a fresh context.
    void useFreshBackground() { useMonoColours(MonoInColour::Default); }

    bool held() const { return dc_ != nullptr; }
    bool monochrome() const { return monochrome_; }

private:
    HDC holdAnew(HBITMAP bitmap, const char* textIfNone);
    void setMonoColours(MonoInColour mono);

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    MonoInColour mono_ = MonoInColour::Default;
    bool monochrome_;
};

// One copy between two held bitmaps with a raster operation, as a copy through two fresh
// contexts makes it: "srcDC is nil" or "destDC is nil" when a context cannot be had, the
// same conversions. A null bitmap copies nothing, and so does a bitmap onto itself (it
// cannot be selected into two contexts).
void blitHeld(HeldContext& source, HBITMAP sourceBitmap, int32_t sx, int32_t sy, int32_t width, int32_t height,
              HeldContext& destination, HBITMAP destinationBitmap, int32_t dx, int32_t dy, DWORD rop,
              MonoInColour mono = MonoInColour::Default);
