// The queue of blits. A blit between two bitmaps is described once (BlitJob: row
// pointers, steps, formats and contexts) and either runs at once or waits in the queue,
// whose worker threads each run it in their own band of destination rows
// (blit_workers.h). In every band the queued blits run in the order they were issued, so
// every pixel sees the same operations in the same order as if each had run at once.
//
// What waits for the queue (completeAllBlits, completeBlitsOn): a call that reads the
// pixels of a bitmap a queued blit writes, or frees a bitmap one uses; GdiFlush, which a
// caller reading or writing a DIB section's memory calls first; a blit that reads rows a
// queued blit writes in another band, or writes rows one reads in another band. A blit
// from a bitmap of the destination's height at the same row numbers (a frame copied to
// its window) reads in the bands that write, and waits for nothing. A copy within one
// bitmap (a scroll) is queued too: its bands take the rows they read from other bands from
// copies made when it is issued, after the blits that write them. Contexts are captured
// when a blit is issued, so DC colours and selections may change while it waits. All
// under gdiLock().
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/soft/blit/blit.h"

namespace soft {

// One blit, ready for its rows: destination rows dy .. dy + height - 1 of a bitmap of
// `rows` rows, each from the matching source row (and, for a masked draw, mask row),
// through the rectangle function of the formats and raster operation (a masked draw:
// the mask-paint function of the colour source's format). A shift moves rows within one
// bitmap through a row function that may overlap itself (a copy): each band moves its
// rows in an order that reads every row before writing it, and takes the rows it reads
// from other bands from `colourRow`, a copy of them made when the shift was issued
// (dst row r's source at colourRow + (r - dy) * colourStep).
struct BlitJob {
    enum class Kind : uint8_t { Rect, MaskPaint, Shift };
    Kind kind;
    PixelFormat srcFormat;  // for a masked draw, the colour source's (the mask is mono)
    PixelFormat dstFormat;
    RasterOp op;  // a rectangle's
    int rows;
    int dy, height, width;
    int dx, sx, cx;
    int sy;  // the source's row for row dy (for a masked draw, the colour source's)
    uint8_t* dstRow;  // row dy
    ptrdiff_t dstStep;
    const uint8_t* srcRow;  // the source's row for row dy; for a masked draw, the mask's
    ptrdiff_t srcStep;
    const uint8_t* colourRow;  // a masked draw's colour source
    ptrdiff_t colourStep;
    const BlitContext* context;       // for a masked draw, the mask's AND
    const BlitContext* paintContext;  // a masked draw's OR of the colour source
};

// The blit of the clipped rectangle b from src onto dst with op.
inline BlitJob rectBlit(Bitmap& dst, const Bitmap& src, const ClippedBlit& b, RasterOp op, const BlitContext& context) {
    BlitJob j{};
    j.kind = BlitJob::Kind::Rect;
    j.srcFormat = src.format, j.dstFormat = dst.format, j.op = op;
    j.rows = dst.height;
    j.dy = b.dy, j.height = b.height, j.width = b.width;
    j.dx = b.dx, j.sx = b.sx, j.sy = b.sy;
    j.dstRow = dst.row(b.dy), j.dstStep = dst.rowStep();
    j.srcRow = src.row(b.sy), j.srcStep = src.rowStep();
    j.context = &context;
    return j;
}

// Runs the part of a blit that lies in destination rows first .. last - 1.
void applyRows(const BlitJob& blit, int first, int last);

// Issues a blit onto dst from src (and, for a masked draw, mask): runs it now, or queues
// it after whatever it must wait for.
void issueBlit(const BlitJob& blit, Bitmap& dst, const Bitmap& src, const Bitmap* mask);

// Issues a shift of rows within one bitmap (blit.kind Shift, the source's rows those of
// dst): runs it now, or queues it in the workers' bands.
void issueShift(BlitJob blit, Bitmap& dst);

// Completes every blit issued so far (the held mask's AND included).
void completeAllBlits();
// Completes the blits issued so far that read or write this bitmap, and what must run
// before them.
void completeBlitsOn(const Bitmap& bitmap);

// How many threads run queued blits; 1 runs every blit when issued, in the calling thread.
int blitThreads();
// Sets it (0: the machine's count, or SS_THREADS); completes every blit first.
void setBlitThreads(int threads);

// How many times the calling side has waited for queued blits to run, all reasons alike.
uint64_t blitWaits();

// Returns once every blit below `sequence` (its number among the blits issued) has run.
void completeBlitsBelow(uint64_t sequence);

}  // namespace soft
