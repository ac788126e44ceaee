// The queue of blits: issued in order into a ring, run in order by the workers, each in
// its band of rows, and waited for when something must see their pixels.
#include "platform/soft/queue/blit_queue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/soft/blit/context_cache.h"
#include "platform/soft/blit/held_mask.h"
#include "platform/soft/queue/blit_workers.h"
#include "platform/soft/queue/queued_blit.h"

// Whether ThreadSanitizer instruments this build (clang tells it through __has_feature).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SS_UNDER_TSAN 1
#endif
#endif
#ifndef SS_UNDER_TSAN
#define SS_UNDER_TSAN 0
#endif

namespace soft {

namespace {

constexpr uint32_t kCapacity = 16384;  // blits waiting at the most (a power of two)
// Blits issued before the workers are told (a large blit is told at once), and the pixels
// of blits that wake sleeping workers: less work is run by whoever waits for it.
constexpr uint64_t kPublishEvery = 64;
constexpr int64_t kPublishArea = 16384;
constexpr int64_t kWakeArea = 262144;

struct Queue {
    QueuedBlit* ring = nullptr;  // kCapacity entries, made when first needed
    uint64_t issued = 0;         // sequence number of the next blit
    uint64_t published = 0;      // the workers may run every blit below it
    uint64_t completed = 0;      // every blit below it has run, as last seen
    int64_t unwokenArea = 0;     // pixels issued since workers were last woken or waited for
    uint32_t round = 1;          // a bitmap's marks that equal it are those of waiting blits
    int threads = 0;             // 0 until first asked for
    int workers = 0;             // running; threads - 1 once started, with threads bands
    // The rows queued shifts read from other bands; in use until the blit below shiftEnd.
    uint8_t* shiftRows = nullptr;
    size_t shiftBytes = 0;
    uint64_t shiftEnd = 0;
    uint64_t waits = 0;  // times the issuing thread waited for queued blits
};

constinit Queue gQueue;  // under gdiLock()

// Workers read each entry of the ring after the issuer wrote it, so when the issuer comes
// round to the entry again its lines sit in the workers' caches, and plain stores would
// wait to take them back. Streaming stores send the entry out without taking the lines;
// finishEntryStores orders them before the entries are published. (ThreadSanitizer
// watches plain stores only.)
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__SANITIZE_THREAD__) && !SS_UNDER_TSAN
void storeEntry(QueuedBlit& entry, const QueuedBlit& blit) {
    static_assert(sizeof(QueuedBlit) % 16 == 0 && alignof(QueuedBlit) >= 16);
    auto* to = reinterpret_cast<__m128i*>(&entry);
    const auto* from = reinterpret_cast<const __m128i*>(&blit);
    for (size_t i = 0; i < sizeof(QueuedBlit) / 16; ++i) _mm_stream_si128(to + i, _mm_loadu_si128(from + i));
}
void finishEntryStores() { _mm_sfence(); }
#else
void storeEntry(QueuedBlit& entry, const QueuedBlit& blit) { entry = blit; }
void finishEntryStores() {}
#endif

// Unless SS_THREADS says otherwise, at most this many threads run the pixel work: the
// issuing thread and one worker. The pixel work of a frame is a fraction of what the
// issuing thread does to make it (the scripts' moves, the redraw decision, the blits'
// clipping and queueing), and one worker keeps up with it; every further worker walks
// all the queued blits again to find its band's part and spins while it waits. Measured
// on the standard scenes at 640 x 480 on 15 cores: 3 threads run them no faster than 2
// and use 1.3 to 1.8 times the processor time of one thread, against 0.9 to 1.4 with 2.
constexpr unsigned kMostDefaultThreads = 2;

// SS_THREADS when it is a count, else the machine's hardware threads, at most
// kMostDefaultThreads.
int machineThreads() {
    if (const char* text = std::getenv("SS_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n >= 1) return int(std::min(n, 256L));
    }
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, kMostDefaultThreads));
}

// `wake`: the workers are woken for the work (else, when asleep, waitForBlits does it).
void publish(bool wake) {
    Queue& q = gQueue;
    if (q.published == q.issued) return;
    q.published = q.issued;
    finishEntryStores();
    publishBlits(q.issued, wake);
}

void waitBelow(uint64_t sequence) {
    Queue& q = gQueue;
    if (sequence <= q.completed) return;
    publish(false);
    ++q.waits;
    q.completed = waitForBlits(sequence);
    q.unwokenArea = 0;
}

// Waits for every blit issued; from then on no bitmap carries a mark.
void drain() {
    Queue& q = gQueue;
    if (q.workers == 0) return;
    waitBelow(q.issued);
    ++q.round;
}

// The workers, started when the first blit is queued; false when there are none to start
// (one thread, or no thread could be made): every blit then runs as it is issued.
bool haveWorkers() {
    Queue& q = gQueue;
    if (q.workers > 0) return true;
    if (blitThreads() == 1) return false;
    if (!q.ring) q.ring = static_cast<QueuedBlit*>(std::malloc(sizeof(QueuedBlit) * kCapacity));
    if (q.ring) q.workers = startBlitWorkers(q.threads - 1, q.ring, kCapacity, q.issued);
    q.published = q.completed = q.issued;
    if (q.workers == 0) q.threads = 1;
    return q.workers > 0;
}

// Whether a blit from src onto dst reads src's rows in the bands that write dst's rows:
// the same height and the same row numbers.
bool aligned(const BlitJob& blit, const Bitmap& dst, const Bitmap& src) {
    return src.height == dst.height && blit.sy == blit.dy;
}

// Puts a blit that waits for nothing more into the ring, and tells the workers when enough
// waits.
void enqueue(const QueuedBlit& entry, const BlitJob& blit, Bitmap& dst) {
    Queue& q = gQueue;
    // A full ring: wait until half of it is free, not one entry, so that an issuer that runs
    // far ahead of the pixels pays one wait for many blits, and runs the shared band's part
    // of them in one go, instead of a wait for every blit it issues from then on.
    if (q.issued - q.completed == kCapacity) waitBelow(q.issued - kCapacity / 2);
    storeEntry(q.ring[q.issued % kCapacity], entry);
    noteContextUse(*blit.context, q.issued);
    if (blit.kind == BlitJob::Kind::MaskPaint) noteContextUse(*blit.paintContext, q.issued);
    dst.queuedWrites = q.round;
    ++q.issued;
    const int64_t area = int64_t(blit.width) * blit.height;
    q.unwokenArea += area;
    if (q.issued - q.published >= kPublishEvery || area >= kPublishArea) {
        const bool wake = q.unwokenArea >= kWakeArea;
        if (wake) q.unwokenArea = 0;
        publish(wake);
    }
}

// A shift's rows first .. last - 1, each read before any row is written over it: rows
// move away from the direction of the shift, and sources outside first .. last - 1 come
// from the shift's copies.
void applyShiftRows(const BlitJob& b, int first, int last) {
    const int lo = std::max(first, b.dy), hi = std::min(last, b.dy + b.height);
    const int shift = b.sy - b.dy;
    const RowFunction row = fastRowFunction(b.srcFormat, b.dstFormat, b.op);
    for (int j = 0, n = hi - lo; j < n; ++j) {
        const int r = shift > 0 ? lo + j : hi - 1 - j;
        const ptrdiff_t k = r - b.dy;
        const bool inBand = r + shift >= first && r + shift < last;
        const uint8_t* in = inBand ? b.srcRow + k * b.srcStep : b.colourRow + k * b.colourStep;
        row(*b.context, b.dstRow + k * b.dstStep, b.dx, in, b.sx, b.width);
    }
}

}  // namespace

void applyRows(const BlitJob& b, int first, int last) {
    const int lo = std::max(first, b.dy), hi = std::min(last, b.dy + b.height);
    if (lo >= hi) return;
    const ptrdiff_t k = lo - b.dy;
    if (b.kind == BlitJob::Kind::Shift)
        applyShiftRows(b, first, last);
    else if (b.kind == BlitJob::Kind::Rect)
        fastRectFunction(b.srcFormat, b.dstFormat, b.op)(*b.context, b.dstRow + k * b.dstStep, b.dstStep, b.dx,
                                                          b.srcRow + k * b.srcStep, b.srcStep, b.sx, b.width, hi - lo);
    else
        maskPaintRectFunction(b.srcFormat, b.dstFormat)(*b.context, *b.paintContext, b.dstRow + k * b.dstStep,
                                                        b.dstStep, b.dx, b.srcRow + k * b.srcStep, b.srcStep, b.sx,
                                                        b.colourRow + k * b.colourStep, b.colourStep, b.cx, b.width,
                                                        hi - lo);
}

void issueBlit(const BlitJob& blit, Bitmap& dst, const Bitmap& src, const Bitmap* mask) {
    Queue& q = gQueue;
    QueuedBlit entry;
    if (!haveWorkers() || !packBlit(blit, entry)) {
        drain();
        applyRows(blit, 0, blit.rows);
        return;
    }
    // Waiting blits write each row in the band of its row number and read their sources
    // in the bands of the rows they write. So a blit waits for them when it reads rows
    // they write in other bands, or writes rows they read in other bands.
    const bool srcAligned = aligned(blit, dst, src);
    if ((src.queuedWrites == q.round && !srcAligned) || (mask && mask->queuedWrites == q.round) ||
        dst.unalignedReads == q.round)
        drain();
    src.queuedReads = q.round;
    if (!srcAligned) src.unalignedReads = q.round;
    if (mask) mask->queuedReads = mask->unalignedReads = q.round;
    enqueue(entry, blit, dst);
}

void issueShift(BlitJob blit, Bitmap& dst) {
    Queue& q = gQueue;
    QueuedBlit entry;
    // Calls each(r) for every row r whose source lies in another band than r.
    const int shift = blit.sy - blit.dy;
    auto outsideRows = [&](auto&& each) {
        const int bands = q.workers + 1;  // the workers' and the shared one
        for (int k = 0; k < bands; ++k) {
            const int first = bandStart(k, blit.rows, bands), last = bandStart(k + 1, blit.rows, bands);
            const int lo = std::max(first, blit.dy), hi = std::min(last, blit.dy + blit.height);
            for (int r = lo; r < hi; ++r)
                if (r + shift < first || r + shift >= last) each(r);
        }
    };
    bool queued = haveWorkers() && packBlit(blit, entry);
    if (queued && dst.unalignedReads == q.round) drain();  // other bands read rows it writes
    bool copies = false;
    if (queued) outsideRows([&](int) { copies = true; });
    const size_t rowBytes = size_t(dst.stride);
    if (copies) {
        if (dst.queuedWrites == q.round) drain();  // the copies read rows as the blits before leave them
        if (q.shiftEnd > q.completed) waitBelow(q.shiftEnd);  // the last shift's copies are still read
        const size_t bytes = size_t(blit.height) * rowBytes;
        if (bytes > q.shiftBytes) {
            std::free(q.shiftRows);
            q.shiftRows = static_cast<uint8_t*>(std::malloc(bytes));  // only the rows copied are touched
            q.shiftBytes = q.shiftRows ? bytes : 0;
            queued = q.shiftRows != nullptr;
        }
    }
    if (!queued) {
        completeBlitsOn(dst);
        applyRows(blit, 0, blit.rows);
        return;
    }
    if (copies) {
        outsideRows([&](int r) {
            std::memcpy(q.shiftRows + size_t(r - blit.dy) * rowBytes, dst.row(r + shift), rowBytes);
        });
        blit.colourRow = q.shiftRows;
        blit.colourStep = ptrdiff_t(rowBytes);
        packBlit(blit, entry);
        q.shiftEnd = q.issued + 1;
    }
    dst.queuedReads = q.round;  // in the bands that write them
    enqueue(entry, blit, dst);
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
    Queue& q = gQueue;
    completeAllBlits();
    const int wanted = threads >= 1 ? std::min(threads, 256) : machineThreads();
    if (q.workers > 0 && wanted != q.threads) {
        stopBlitWorkers();
        q.workers = 0;
    }
    q.threads = wanted;
}

uint64_t blitWaits() { return gQueue.waits; }

void completeBlitsBelow(uint64_t sequence) {
    if (gQueue.workers > 0 && sequence > 0) waitBelow(sequence);
}

}  // namespace soft
