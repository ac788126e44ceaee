// The threads that run queued blits. The rows of every bitmap are cut into bands, chosen
// by the row number and the bitmap's height alone (bands of a bitmap share its rows
// evenly, but a band has 16 rows at the least, so a small bitmap has fewer bands), one
// more than there are workers: each worker owns a band, and band 0 is shared, run by the
// issuing thread when it waits, or by a worker with nothing of its own to run once the
// band lags a quarter of the ring behind (an issuer that has not waited for a long while).
// Whoever runs a band runs the rows of every queued blit that fall in it, in issue order.
// So when the pixel work outruns the issuer, the issuer takes a share of it instead of
// waiting, and an issuer that never waits does not fill the ring with band 0's work.
//
// The issuing thread writes entries into the ring and publishes them with one release
// store; workers spin on it after their last work for as long as their work has earned,
// and then sleep (word_wait.h). A publish that wakes pays one fence and, when someone
// sleeps, one wake; others cost the issuing thread one store. Bands whose workers sleep
// are run by the issuing thread when it waits for them.
#pragma once

#include <cstdint>

namespace soft {

struct QueuedBlit;

// Starts n workers, and cuts n + 1 bands, over a ring of `capacity` entries (a power of
// two) whose next entry is `from`. Returns how many started (0 when no thread could be
// made).
int startBlitWorkers(int n, const QueuedBlit* ring, uint32_t capacity, uint64_t from);
// Stops the workers, once they have run everything published.
void stopBlitWorkers();

// The ring's entries below `end` may run; `wake` wakes sleeping workers for them (else
// they run when the workers next look, or in waitForBlits).
void publishBlits(uint64_t end, bool wake);
// Returns once every band has run the entries below `sequence`, which are published,
// running in the calling thread the bands whose workers sleep or are slow to come (and,
// while a worker runs one it waits for, stretches of the others past `sequence`); gives
// the first entry some band has not run yet (at least `sequence`).
uint64_t waitForBlits(uint64_t sequence);

// The rows of a band of a bitmap of `rows` rows cut into `bands` bands.
inline int bandRows(int rows, int bands) {
    constexpr int kLeast = 16;
    const int even = int((int64_t(rows) + bands - 1) / bands);
    return even > kLeast ? even : kLeast;
}
// The first row of band k (rows of band k: bandStart(k) .. bandStart(k + 1) - 1).
inline int bandStart(int k, int rows, int bands) {
    const int64_t start = int64_t(k) * bandRows(rows, bands);
    return int(start < rows ? start : rows);
}

}  // namespace soft
