// The held mask: masked drawing in one pass, by holding one blit back, as the real system
// batches its calls. The AND of a monochrome mask onto a colour bitmap waits for the next
// call; when that call ORs a colour source onto exactly the same destination pixels, both
// go on together through the mask-paint rows (maskPaintRectFunction); otherwise the AND
// goes on first. Whatever completes the queue (see queue/blit_queue.h) issues the held AND
// first. All under gdiLock(), with requests clipped.
#pragma once

#include "platform/soft/blit/blit.h"

namespace soft {

// True when the call was a mask's AND, now held.
bool holdMaskAnd(Bitmap& dst, const DeviceContext& dstDC, Bitmap& src, const DeviceContext& srcDC, RasterOp op,
                 const ClippedBlit& b);
// True when the call completed the held AND and both went on as one.
bool paintOverHeldMask(Bitmap& dst, const DeviceContext& dstDC, Bitmap& src, const DeviceContext& srcDC,
                       RasterOp op, const ClippedBlit& b);
// Issues the held AND on its own, if any.
void releaseHeldBlit();
// Whether the held AND reads or writes this bitmap.
bool heldBlitUses(const Bitmap& bitmap);

}  // namespace soft
