// The workers of the blit queue: their threads and bands, who runs a band, spinning,
// sleeping and waking.
#include "platform/soft/queue/blit_workers.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "platform/soft/queue/queued_blit.h"
#include "platform/soft/queue/word_wait.h"

namespace soft {

namespace {

using Clock = std::chrono::steady_clock;

// An idle worker spins before it sleeps, as long as spinning has paid for itself: every
// stretch of work earns it kSpinPerWork of that time to spin for more (at most kMostSpin
// banked), and it always spins kLeastSpin, about what a sleep and a wake cost. So a
// worker's idle looking stays a fraction of its work, and a worker whose band has little
// to do sleeps soon, leaving its band to the issuer when it waits.
constexpr auto kLeastSpin = std::chrono::microseconds(4);
constexpr auto kMostSpin = std::chrono::microseconds(200);
constexpr int kSpinPerWorkPercent = 50;
constexpr unsigned kMostSpinShift = 6;
// A worker takes on the shared band only when it lags this part of the ring behind: the
// issuer has then gone a long way without waiting, and would next wait
// because the ring is full. An issuer that waits every frame or so (a scroll, a pixel read,
// a script that pauses between updates) runs the band itself when it waits, so the band's
// rows stay in the one core's cache; a worker that took the band over whenever it lagged a
// few dozen entries moved those rows between the cores every frame, ran both bands one
// after the other while the issuer waited for it, and spun on in the issuer's pauses on
// the credit the doubled work earned it.
constexpr uint64_t kSharedBacklogShare = 4;  // a quarter of the ring

// A band and how far it has come. Its worker runs it, or the waiting issuer when the
// worker is not running it: whoever claims it runs its entries in order.
struct alignas(64) Band {
    std::atomic<uint64_t> done{0};  // every entry below it has run in this band
    std::atomic<bool> claimed{false};
    int index = 0;
};

struct Pool {
    alignas(64) std::atomic<uint64_t> published{0};
    alignas(64) std::atomic<uint32_t> sleepers{0};
    std::atomic<uint32_t> wakeCount{0};  // the word sleepers wait on
    std::atomic<bool> stopping{false};
    std::atomic<int> running{0};
    alignas(64) const QueuedBlit* ring = nullptr;  // these set before workers start
    uint32_t mask = 0;
    int count = 0;
    Band* bands = nullptr;  // kept while any worker may still be leaving
    int made = 0;
};

Pool gPool;

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Wakes sleeping workers: one, who wakes the rest (so the issuer pays for one), or all.
void wakeSleepers(bool all) {
    Pool& p = gPool;
    p.wakeCount.fetch_add(1, std::memory_order_release);
    if (all)
        wakeAllOnWord(p.wakeCount);
    else
        wakeOneOnWord(p.wakeCount);
}

// Runs the band's entries up to `end` if it can claim the band; false when another
// thread holds it.
bool runBand(Band& band, uint64_t end) {
    bool expected = false;
    if (!band.claimed.compare_exchange_strong(expected, true, std::memory_order_acquire)) return false;
    const Pool& p = gPool;
    uint64_t next = band.done.load(std::memory_order_relaxed);
    int rows = 0, first = 0, last = 0;  // the band in the last bitmap height seen
    for (; next < end; ++next) {
        const QueuedBlit& entry = p.ring[next & p.mask];
        if (entry.rows != rows) {
            rows = entry.rows;
            first = bandStart(band.index, rows, p.count);
            last = bandStart(band.index + 1, rows, p.count);
        }
        if (entry.dy < last && entry.dy + entry.height > first) applyRows(unpackBlit(entry), first, last);
    }
    band.done.store(next, std::memory_order_release);
    band.claimed.store(false, std::memory_order_release);
    return true;
}

// Sleeps until woken, unless work is published or a stop asked for meanwhile. The
// sleeper's count and the publisher's entries meet through a fence on each side: either
// the publisher sees the sleeper counted and wakes it, or the sleeper sees the entries.
// (Workers sleep every few frames, so a process-wide barrier here would interrupt the
// issuer more often than the publisher's plain fence, paid only on a publish that wakes,
// costs it.)
void sleepUnlessWork(const Band& band) {
    Pool& p = gPool;
    const uint32_t woken = p.wakeCount.load(std::memory_order_acquire);
    p.sleepers.fetch_add(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (p.published.load(std::memory_order_acquire) == band.done.load(std::memory_order_acquire) &&
        !p.stopping.load(std::memory_order_acquire))
        waitOnWord(p.wakeCount, woken);
    if (p.sleepers.fetch_sub(1, std::memory_order_relaxed) > 1) wakeAllOnWord(p.wakeCount);
}

// Runs the worker's own band and, once it lags a part of the ring behind, the shared
// band (band 0) when no other thread runs it.
void runWorker(Band& band) {
    Pool& p = gPool;
    Band& shared = p.bands[0];
    const uint64_t sharedBacklog = (uint64_t(p.mask) + 1) / kSharedBacklogShare;
    Clock::duration credit = kLeastSpin;  // how long it may look before it sleeps
    Clock::time_point idleSince = Clock::now();
    for (unsigned looks = 0;; ++looks) {
        const uint64_t end = p.published.load(std::memory_order_acquire);
        const bool own = band.done.load(std::memory_order_acquire) < end;
        const bool sharedBehind = end - shared.done.load(std::memory_order_acquire) >= sharedBacklog;
        if (own || sharedBehind) {
            const Clock::time_point start = Clock::now();
            bool ran = own && runBand(band, end);
            ran = (sharedBehind && runBand(shared, end)) || ran;
            if (ran) {
                const Clock::time_point now = Clock::now();
                credit -= std::min(credit, start - idleSince);
                credit = std::min<Clock::duration>(credit + (now - start) * kSpinPerWorkPercent / 100, kMostSpin);
                idleSince = now;
                looks = 0;
                continue;
            }
            // Another thread runs them: wait as when idle.
        } else if (p.stopping.load(std::memory_order_acquire)) {
            break;
        }
        // Idle: look again after a pause that doubles up to 2^kMostSpinShift pauses, so
        // that the issuer's stores to the published count seldom meet a worker's load;
        // sleep once the credit is spent.
        for (unsigned i = 0, spins = 1u << std::min(looks, kMostSpinShift); i < spins; ++i) cpuRelax();
        if (looks < 4) continue;
        const Clock::time_point now = Clock::now();
        if (now - idleSince > std::max<Clock::duration>(credit, kLeastSpin)) {
            sleepUnlessWork(band);
            credit = kLeastSpin;
            idleSince = Clock::now();
            looks = 0;
        }
    }
    p.running.fetch_sub(1, std::memory_order_release);
}

}  // namespace

int startBlitWorkers(int n, const QueuedBlit* ring, uint32_t capacity, uint64_t from) {
    Pool& p = gPool;
    if (n + 1 > p.made) {
        auto* bands = new (std::nothrow) Band[size_t(n) + 1];
        if (!bands) return 0;
        delete[] p.bands;  // no worker runs now: the last stop waited for all to leave
        p.bands = bands;
        p.made = n + 1;
    }
    p.ring = ring;
    p.mask = capacity - 1;
    p.count = n + 1;
    p.stopping.store(false, std::memory_order_relaxed);
    p.published.store(from, std::memory_order_relaxed);
    for (int k = 0; k <= n; ++k) {
        Band& band = p.bands[k];
        band.index = k;
        band.done.store(from, std::memory_order_relaxed);
        band.claimed.store(false, std::memory_order_relaxed);
    }
    int started = 0;
    for (; started < n; ++started) {
        Band& band = p.bands[started + 1];
        p.running.fetch_add(1, std::memory_order_relaxed);
        try {
            std::thread thread([&band] { runWorker(band); });
            pthread_setname_np(thread.native_handle(), "blit worker");
            thread.detach();
        } catch (...) {
            p.running.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
    }
    if (started < n) {  // too few threads for the bands cut
        stopBlitWorkers();
        return 0;
    }
    return started;
}

void stopBlitWorkers() {
    Pool& p = gPool;
    p.stopping.store(true, std::memory_order_release);
    wakeSleepers(true);
    while (p.running.load(std::memory_order_acquire) > 0) std::this_thread::yield();
    if (p.count > 0) runBand(p.bands[0], p.published.load(std::memory_order_acquire));  // what it left to a wait
    p.count = 0;
}

void publishBlits(uint64_t end, bool wake) {
    Pool& p = gPool;
    p.published.store(end, std::memory_order_release);
    if (!wake) return;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (p.sleepers.load(std::memory_order_relaxed) != 0) wakeSleepers(false);
}

namespace {

// While a thread waits for a band another thread runs, it runs up to kAheadStretch entries
// of a band no thread runs, past what it waits for, as far as is published: work that some
// thread must do anyway, where it would spin. (An issuer far ahead of the pixels waits for
// a full ring while the worker runs the shared band; it then runs the worker's own band.)
// The stretch is short, so the wait ends soon after the band it waits for is done.
constexpr uint64_t kAheadStretch = 512;

bool runAhead() {
    Pool& p = gPool;
    const uint64_t end = p.published.load(std::memory_order_acquire);
    for (int k = 0; k < p.count; ++k) {
        Band& band = p.bands[k];
        const uint64_t done = band.done.load(std::memory_order_acquire);
        if (done < end && runBand(band, std::min(end, done + kAheadStretch))) return true;
    }
    return false;
}

}  // namespace

uint64_t waitForBlits(uint64_t sequence) {
    Pool& p = gPool;
    // A band its worker is not running now is run here: the worker may be asleep, away,
    // or busy with another process's work. Bands a worker runs are waited for, running
    // ahead meanwhile on those no thread runs.
    for (unsigned looks = 0;; ++looks) {
        bool waiting = false;
        for (int k = 0; k < p.count; ++k) {
            Band& band = p.bands[k];
            if (band.done.load(std::memory_order_acquire) < sequence && !runBand(band, sequence)) waiting = true;
        }
        if (!waiting) break;
        if (runAhead()) continue;
        cpuRelax();
        if (looks % 1024 == 1023) std::this_thread::yield();
    }
    uint64_t least = UINT64_MAX;
    for (int k = 0; k < p.count; ++k) least = std::min(least, p.bands[k].done.load(std::memory_order_acquire));
    return least;
}

}  // namespace soft
