// BitBlt internals: clipping, the per-call colour lookups, the fast row tables and the
// plain reference implementation (the held mask of a masked draw: held_mask.h).
//
// Coordinates: a request (x, y, w, h) from (sx, sy) is a pure translation; a negative
// extent e at coordinate x covers x+e+1 .. x in both bitmaps. Pixels whose source or
// destination lies outside its bitmap are left alone.
#pragma once

#include <cstdint>

#include "platform/soft/blit/raster_op.h"
#include "platform/soft/gdi/colour.h"
#include "platform/soft/gdi/gdi_objects.h"

namespace soft {

struct BlitRequest {
    int x, y, width, height;  // in the destination, as given to BitBlt
    int sx, sy;               // source point
    RasterOp op;
};

// The part of a request that both bitmaps cover; width and height > 0.
struct ClippedBlit {
    int dx, dy, sx, sy, width, height;
};

// False when nothing is left to draw.
bool clipBlit(const BlitRequest& r, int dstWidth, int dstHeight, int srcWidth, int srcHeight, ClippedBlit& out);

// What the row functions need besides the rows, computed once per call.
struct BlitContext {
    uint32_t monoRaw[2];            // mono source: bit -> destination raw (text colour, bk colour)
    uint32_t bkRaw;                 // colour source -> mono: the source DC's bk colour in source raw form
    uint32_t palette[256];          // 8-bit source: index -> destination raw
    bool paletteIsIdentity;         // 8 -> 8 with identical tables
    const QuantiseMap* quantise;    // 8-bit destination: 15-bit key -> index
};

void buildBlitContext(Bitmap& dst, const DeviceContext& dstDC, const Bitmap& src, const DeviceContext& srcDC,
                      BlitContext& out);

// One row: width pixels from source pixel sx of srcRow to destination pixel dx of dstRow.
using RowFunction = void (*)(const BlitContext& c, uint8_t* dstRow, int dx, const uint8_t* srcRow, int sx, int width);

RowFunction fastRowFunction(PixelFormat src, PixelFormat dst, RasterOp op);

// The same row function over height rows, each dstStep (srcStep) bytes after the last.
using RectFunction = void (*)(const BlitContext& c, uint8_t* dstRow, ptrdiff_t dstStep, int dx, const uint8_t* srcRow,
                              ptrdiff_t srcStep, int sx, int width, int height);
RectFunction fastRectFunction(PixelFormat src, PixelFormat dst, RasterOp op);

// A masked draw in one pass: the destination ANDed with a monochrome mask (andContext)
// and then ORed with a colour source (paintContext), each rectangle row by row; the same
// pixels as the two blits one after the other. The destination is neither source.
using MaskPaintRectFunction = void (*)(const BlitContext& andContext, const BlitContext& paintContext,
                                       uint8_t* dstRow, ptrdiff_t dstStep, int dx, const uint8_t* maskRow,
                                       ptrdiff_t maskStep, int mx, const uint8_t* colourRow, ptrdiff_t colourStep,
                                       int cx, int width, int height);
MaskPaintRectFunction maskPaintRectFunction(PixelFormat colour, PixelFormat dst);

// The blits themselves; the caller holds gdiLock() and has validated both DCs. The fast
// blit takes the request clipped (clipBlit) and runs through the queue (blit_queue.h); the
// reference blit runs at once and the caller completes the queue first.
void fastBlit(Bitmap& dst, const DeviceContext& dstDC, Bitmap& src, const DeviceContext& srcDC, RasterOp op,
              const ClippedBlit& b);
void referenceBlit(Bitmap& dst, const DeviceContext& dstDC, Bitmap& src, const DeviceContext& srcDC,
                   const BlitRequest& r);

}  // namespace soft
