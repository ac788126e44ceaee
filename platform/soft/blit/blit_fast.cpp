// The fast blit: between two bitmaps one rectangle function, issued to the queue; within
// one bitmap a copy queued as a shift, other operations row by row in a safe order, at once.
#include <cstring>
#include <vector>

#include "platform/soft/blit/blit.h"
#include "platform/soft/blit/context_cache.h"
#include "platform/soft/queue/blit_queue.h"

namespace soft {

void fastBlit(Bitmap& dst, const DeviceContext& dstDC, Bitmap& src, const DeviceContext& srcDC, RasterOp op,
              const ClippedBlit& b) {
    const BlitContext& context = blitContextFor(dst, dstDC, src, srcDC);

    // Two bitmaps: no row can overwrite one still to be read, so the rows go in memory
    // order through one call.
    if (&dst != &src) {
        issueBlit(rectBlit(dst, src, b, op, context), dst, src, nullptr);
        return;
    }

    // Within one bitmap, rows go away from the direction of the move so that no source
    // row is overwritten before it is read. A copy of raw values (no conversion), whose
    // row function may overlap itself, is queued as a shift that the workers run in their
    // bands; other operations read each row from a copy of it, which rows of other bands
    // would be, so they run at once, after every queued blit on the bitmap.
    const bool rawCopy = src.format != PixelFormat::Mono && op == RasterOp::Copy &&
                         (src.format != PixelFormat::Index8 || context.paletteIsIdentity);
    if (rawCopy) {
        BlitJob shift = rectBlit(dst, src, b, op, context);
        shift.kind = BlitJob::Kind::Shift;
        issueShift(shift, dst);
        return;
    }
    completeBlitsOn(dst);
    const RowFunction row = fastRowFunction(src.format, dst.format, op);
    std::vector<uint8_t> rowCopy(size_t(src.stride));
    const bool bottomUp = b.dy > b.sy;
    for (int j = 0; j < b.height; ++j) {
        int k = bottomUp ? b.height - 1 - j : j;
        std::memcpy(rowCopy.data(), src.row(b.sy + k), size_t(src.stride));
        row(context, dst.row(b.dy + k), b.dx, rowCopy.data(), b.sx, b.width);
    }
}

}  // namespace soft
