// The queue of blits: issued in order into a ring, run in order when something must see
// their pixels.
#include "platform/soft/blit_queue.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/soft/blit_contexts.h"

namespace soft {

namespace {

constexpr uint32_t kCapacity = 4096;  // blits waiting at the most

struct Queue {
    QueuedBlit* ring = nullptr;  // kCapacity entries, made when first needed
    uint64_t issued = 0;         // sequence number of the next blit
    uint64_t completed = 0;      // every blit below it has run
    uint32_t round = 1;          // a bitmap's marks that equal it are those of waiting blits
    int threads = 0;             // 0 until first asked for
};

constinit Queue gQueue;  // under gdiLock()

// SS_THREADS when it is a count, else the machine's hardware threads.
int machineThreads() {
    if (const char* text = std::getenv("SS_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n >= 1) return int(std::min(n, 256L));
    }
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void runUpTo(uint64_t sequence) {
    Queue& q = gQueue;
    for (; q.completed < sequence; ++q.completed) {
        const QueuedBlit& blit = q.ring[q.completed % kCapacity];
        applyRows(blit, 0, blit.rows);
    }
}

// Runs every waiting blit; from then on no bitmap carries a mark.
void drain() {
    Queue& q = gQueue;
    if (q.completed == q.issued) return;
    runUpTo(q.issued);
    ++q.round;
}

}  // namespace

QueuedBlit rectBlit(Bitmap& dst, const Bitmap& src, const ClippedBlit& b, RectFunction rect,
                    const BlitContext& context) {
    QueuedBlit q{};
    q.kind = QueuedBlit::Kind::Rect;
    q.rows = dst.height;
    q.dy = b.dy, q.height = b.height, q.width = b.width;
    q.dx = b.dx, q.sx = b.sx;
    q.dstRow = dst.row(b.dy), q.dstStep = dst.rowStep();
    q.srcRow = src.row(b.sy), q.srcStep = src.rowStep();
    q.rect = rect;
    q.context = &context;
    return q;
}

void applyRows(const QueuedBlit& b, int first, int last) {
    const int lo = std::max(first, b.dy), hi = std::min(last, b.dy + b.height);
    if (lo >= hi) return;
    const ptrdiff_t k = lo - b.dy;
    if (b.kind == QueuedBlit::Kind::Rect)
        b.rect(*b.context, b.dstRow + k * b.dstStep, b.dstStep, b.dx, b.srcRow + k * b.srcStep, b.srcStep, b.sx,
               b.width, hi - lo);
    else
        b.maskPaint(*b.context, *b.paintContext, b.dstRow + k * b.dstStep, b.dstStep, b.dx, b.srcRow + k * b.srcStep,
                    b.srcStep, b.sx, b.colourRow + k * b.colourStep, b.colourStep, b.cx, b.width, hi - lo);
}

void issueBlit(const QueuedBlit& blit, Bitmap& dst, const Bitmap& src, const Bitmap* mask) {
    Queue& q = gQueue;
    if (blitThreads() == 1) {
        applyRows(blit, 0, blit.rows);
        return;
    }
    if (!q.ring) {
        q.ring = static_cast<QueuedBlit*>(std::malloc(sizeof(QueuedBlit) * kCapacity));
        if (!q.ring) {
            applyRows(blit, 0, blit.rows);
            return;
        }
    }
    // A blit that reads what a waiting one writes, or writes what one reads, waits.
    if (src.queuedWrites == q.round || (mask && mask->queuedWrites == q.round) || dst.queuedReads == q.round) drain();
    if (q.issued - q.completed == kCapacity) runUpTo(q.issued - kCapacity + 1);
    q.ring[q.issued % kCapacity] = blit;
    noteContextUse(*blit.context, q.issued);
    if (blit.kind == QueuedBlit::Kind::MaskPaint) noteContextUse(*blit.paintContext, q.issued);
    dst.queuedWrites = q.round;
    src.queuedReads = q.round;
    if (mask) mask->queuedReads = q.round;
    ++q.issued;
}

void completeAllBlits() {
    releaseHeldBlit();
    drain();
}

void completeBlitsOn(const Bitmap& bitmap) {
    if (heldBlitUses(bitmap)) releaseHeldBlit();
    if (bitmap.queuedWrites == gQueue.round || bitmap.queuedReads == gQueue.round) drain();
}

int blitThreads() {
    if (gQueue.threads == 0) gQueue.threads = machineThreads();
    return gQueue.threads;
}

void setBlitThreads(int threads) {
    completeAllBlits();
    gQueue.threads = threads >= 1 ? std::min(threads, 256) : machineThreads();
}

uint64_t issuedBlits() { return gQueue.issued; }
uint64_t completedBlits() { return gQueue.completed; }

void completeBlitsBelow(uint64_t sequence) {
    if (sequence > gQueue.completed) runUpTo(sequence);
}

}  // namespace soft
