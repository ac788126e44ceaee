// The fast blit: one rectangle function between two bitmaps, row functions in a safe
// order within one.
#include <cstring>
#include <vector>

#include "platform/soft/blit.h"

namespace soft {

void fastBlit(Bitmap& dst, const DeviceContext& dstDC, Bitmap& src, const DeviceContext& srcDC, const BlitRequest& r) {
    ClippedBlit b;
    if (!clipBlit(r, dst.width, dst.height, src.width, src.height, b)) return;

    BlitContext context;
    buildBlitContext(dst, dstDC, src, srcDC, context);

    // Two bitmaps: no row can overwrite one still to be read, so the rows go in memory
    // order through one call.
    if (&dst != &src) {
        fastRectFunction(src.format, dst.format, r.op)(context, dst.row(b.dy), dst.rowStep(), b.dx, src.row(b.sy),
                                                      src.rowStep(), b.sx, b.width, b.height);
        return;
    }
    const RowFunction row = fastRowFunction(src.format, dst.format, r.op);

    // Within one bitmap, rows go away from the direction of the move so that no source
    // row is overwritten before it is read; a row that may overlap itself is read from a
    // copy unless the row function is a memmove.
    const bool sameBitmap = &dst == &src;
    const bool rowsMayOverlap = sameBitmap && !(src.format != PixelFormat::Mono && r.op == RasterOp::Copy &&
                                                (src.format != PixelFormat::Index8 || context.paletteIsIdentity));
    std::vector<uint8_t> rowCopy(rowsMayOverlap ? size_t(src.stride) : 0);

    const bool bottomUp = sameBitmap && b.dy > b.sy;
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
