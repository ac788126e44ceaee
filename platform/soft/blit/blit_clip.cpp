// Clipping a blit's rectangle against its destination and source bitmaps.
#include "platform/soft/blit/blit.h"

namespace soft {

namespace {

// One axis: the destination span [begin, end) both bitmaps cover, in 64 bits so that
// extreme coordinates cannot overflow.
bool clipAxis(int64_t at, int64_t extent, int64_t from, int64_t dstSize, int64_t srcSize, int& dstBegin,
              int& srcBegin, int& length) {
    if (extent < 0) {
        at += extent + 1;
        from += extent + 1;
        extent = -extent;
    }
    const int64_t shift = at - from;  // destination = source + shift
    // Plain comparisons: this runs twice for every blit.
    int64_t begin = at > 0 ? at : 0;
    if (shift > begin) begin = shift;
    int64_t end = at + extent;
    if (dstSize < end) end = dstSize;
    if (shift + srcSize < end) end = shift + srcSize;
    if (begin >= end) return false;
    dstBegin = int(begin);
    srcBegin = int(begin - shift);
    length = int(end - begin);
    return true;
}

}  // namespace

bool clipBlit(const BlitRequest& r, int dstWidth, int dstHeight, int srcWidth, int srcHeight, ClippedBlit& out) {
    return clipAxis(r.x, r.width, r.sx, dstWidth, srcWidth, out.dx, out.sx, out.width) &&
           clipAxis(r.y, r.height, r.sy, dstHeight, srcHeight, out.dy, out.sy, out.height);
}

}  // namespace soft
