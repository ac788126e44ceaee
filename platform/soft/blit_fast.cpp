// The fast blit: between two bitmaps one rectangle function, issued to the queue; within
// one bitmap row functions in a safe order, at once.
#include <cstring>
#include <vector>

#include "platform/soft/blit.h"
#include "platform/soft/blit_contexts.h"
#include "platform/soft/blit_queue.h"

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
    // row is overwritten before it is read; a row that may overlap itself is read from a
    // copy unless the row function is a memmove. Rows of other bands would be read, so
    // this runs at once, after every queued blit on the bitmap.
    completeBlitsOn(dst);
    const RowFunction row = fastRowFunction(src.format, dst.format, op);
    const bool rowsMayOverlap = !(src.format != PixelFormat::Mono && op == RasterOp::Copy &&
                                  (src.format != PixelFormat::Index8 || context.paletteIsIdentity));
    std::vector<uint8_t> rowCopy(rowsMayOverlap ? size_t(src.stride) : 0);

    const bool bottomUp = b.dy > b.sy;
    for (int j = 0; j < b.height; ++j) {
        int k = bottomUp ? b.height - 1 - j : j;
        const uint8_t* in = src.row(b.sy + k);
        if (rowsMayOverlap) {
            std::memcpy(rowCopy.data(), in, size_t(src.stride));
            in = rowCopy.data();
        }
        row(context, dst.row(b.dy + k), b.dx, in, b.sx, b.width);
    }
}

}  // namespace soft
