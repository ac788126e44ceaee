// A blit as it waits in the queue's ring: one cache line, so that handing it to the
// workers moves a single line from the issuing thread's core to theirs.
#pragma once

#include <cstdint>

#include "platform/soft/blit/context_cache.h"
#include "platform/soft/queue/blit_queue.h"

namespace soft {

struct alignas(64) QueuedBlit {
    uint8_t* dstRow;
    const uint8_t* srcRow;
    const uint8_t* colourRow;
    int32_t dstStep, srcStep, colourStep;
    int32_t rows, dy, height;
    uint16_t width, dx, sx, cx;
    BlitJob::Kind kind;
    PixelFormat srcFormat, dstFormat;
    RasterOp op;
    uint8_t context, paintContext;  // slots of the context cache
};
static_assert(sizeof(QueuedBlit) == 64);

// The entry of a job; false when its extent or offsets do not fit one (a row of more than
// 65535 pixels), and such a job runs at once.
inline bool packBlit(const BlitJob& j, QueuedBlit& out) {
    constexpr int kMost = 0xFFFF;
    if (j.width > kMost || j.dx > kMost || j.sx > kMost || j.cx > kMost) return false;
    out.dstRow = j.dstRow;
    out.srcRow = j.srcRow;
    out.colourRow = j.colourRow;
    out.dstStep = int32_t(j.dstStep);  // strides stay below kMaxBitmapBytes
    out.srcStep = int32_t(j.srcStep);
    out.colourStep = int32_t(j.colourStep);
    out.rows = j.rows, out.dy = j.dy, out.height = j.height;
    out.width = uint16_t(j.width), out.dx = uint16_t(j.dx), out.sx = uint16_t(j.sx), out.cx = uint16_t(j.cx);
    out.kind = j.kind, out.srcFormat = j.srcFormat, out.dstFormat = j.dstFormat, out.op = j.op;
    out.context = contextSlot(*j.context);
    out.paintContext = j.kind == BlitJob::Kind::MaskPaint ? contextSlot(*j.paintContext) : 0;
    return true;
}

inline BlitJob unpackBlit(const QueuedBlit& q) {
    BlitJob j{};
    j.kind = q.kind, j.srcFormat = q.srcFormat, j.dstFormat = q.dstFormat, j.op = q.op;
    j.rows = q.rows, j.dy = q.dy, j.height = q.height;
    j.width = q.width, j.dx = q.dx, j.sx = q.sx, j.cx = q.cx;
    j.dstRow = q.dstRow, j.dstStep = q.dstStep;
    j.srcRow = q.srcRow, j.srcStep = q.srcStep;
    j.colourRow = q.colourRow, j.colourStep = q.colourStep;
    // A shift's source rows are the destination's own, so their distance gives sy.
    if (q.kind == BlitJob::Kind::Shift) j.sy = q.dy + int((q.srcRow - q.dstRow) / q.dstStep);
    j.context = &contextInSlot(q.context);
    j.paintContext = &contextInSlot(q.paintContext);
    return j;
}

}  // namespace soft
