// OffscreenBitmap: one device-independent bitmap, optionally with a monochrome
// transparency mask (white = transparent, black = opaque). Every pixel access goes
// through the platform; the bitmap keeps no pointer to its pixels. The colour bitmap and
// the mask each stay selected in a memory context of their own from their first use
// until the bitmap is destroyed (or its contexts are let go), so a copy costs its blit.
#pragma once

#include <cstdint>
#include <memory>

#include "module/bitmap/held_context.h"
#include "module/plugin/host_interface.h"

class PackedMask;

class BitmapBase {
public:
    virtual ~BitmapBase();
};

class OffscreenBitmap : public BitmapBase {
public:
    // From a picture: drawn at `depth`; with a mask, pure white pixels become transparent
    // (mask white, colour black).
    OffscreenBitmap(HostRef picture, int16_t depth, uint8_t withMask);
    // Blank: width x height at depth; at 32 it counts as 24 and stores 32 bits a pixel;
    // pixels not set.
    OffscreenBitmap(int16_t width, int16_t height, int16_t depth);
    // The pattern's colour bitmap repeated from (0, 0), `across` times side by side and
    // `down` times one under the other, at the pattern's depth and without a mask: pixel
    // (x, y) is the pattern's (x mod width, y mod height). `complete` tells whether every
    // copy was made; a bitmap that is not complete holds no sound pixels.
    OffscreenBitmap(OffscreenBitmap& pattern, int32_t across, int32_t down);
    ~OffscreenBitmap() override;

    // Lets the script's PaintTile handler draw the 64 x 64 tile at (x, y) of this bitmap.
    // Without a handler or a colour bitmap nothing happens; without a picture or graphics
    // object the tile keeps its pixels and the handler is not called.
    virtual void paintTileThroughEvent(void* handler, HostRef control, int32_t xpos, int32_t ypos,
                                       int32_t x, int32_t y);
    // Moves the whole image by (dx, dy) within itself; the uncovered strip keeps its pixels.
    virtual void scrollContents(int16_t dx, int16_t dy);
    // True unless the mask pixel at (x, y) is white; a bitmap without a mask, and a failed
    // read, count as opaque.
    virtual bool isOpaqueAt(int16_t x, int16_t y);
    // The mask packed 1 bit per pixel, made at the first call (the image cache makes it
    // with the entry); it answers as isOpaqueAt does. Null when no memory was left for it.
    const PackedMask* opacity();

    // The contexts that hold the colour bitmap and the mask, made at the first use and
    // tried again at the next when they cannot be had (`textIfNone` is written then).
    HDC colourDC(const char* textIfNone) { return colourContext_.hold(colourBitmap, textIfNone); }
    HDC maskDC(const char* textIfNone) { return maskContext_.hold(maskBitmap, textIfNone); }
    HeldContext& colourContext() { return colourContext_; }
    HeldContext& maskContext() { return maskContext_; }
    // Deselects both bitmaps and deletes their contexts, so that the handles may be
    // selected elsewhere; the next use makes the contexts again.
    void releaseContexts() {
        colourContext_.release();
        maskContext_.release();
    }
    // Memory contexts this bitmap holds now: 0, 1 or 2.
    int contextsHeld() const { return int(colourContext_.held()) + int(maskContext_.held()); }

    // Bitmaps constructed in this process so far: an address seen before and after a
    // stretch in which this did not change belongs to the same bitmap.
    static uint64_t constructions() { return gConstructions; }

    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;              // 8, 16, 24 or 32 (0 when the surface's depth is 0); the
                                    // depth pictures made for it take (its storage may be wider)
    HBITMAP colourBitmap = nullptr;  // top-down DIB section, or null if refused
    uint8_t hasMask = 0;
    HBITMAP maskBitmap = nullptr;    // 1 bpp, or null (also when has-mask but none could be made)
    bool complete = true;            // false only for a repeated pattern with a copy missing

private:
    void makeMask();
    HeldContext colourContext_{false};
    HeldContext maskContext_{true};
    std::unique_ptr<PackedMask> opacity_;
    static inline uint64_t gConstructions = 0;
    bool opacityTried_ = false;
};

// createDib: a top-down DIB section of width x height at depth; 8 bits get the colour
// cube (entry 36r + 6g + b = (51r, 51g, 51b), 216..255 black); depth 0 gets the
// display's 32-bit format. Null on refusal and for a width or height below 1.
HBITMAP createDib(int32_t width, int32_t height, int32_t depth);
