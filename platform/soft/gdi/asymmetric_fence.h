// A store-to-load fence split between a hot side and a rare side. Each side stores a
// flag of its own and then loads the other's; one of them must see the other's store.
// The hot side pays only a compiler barrier; the rare side makes every running thread of
// the process pass a full memory barrier (membarrier), which orders the hot side's
// accesses as a fence of its own would have. Where the kernel cannot do that, the hot
// side falls back to a real fence.
#pragma once

#include <atomic>

namespace soft {

// Whether the rare side's process-wide barrier is available; settled when the library
// loads, before any other thread can call into it.
extern const bool gProcessWideBarrier;

// Between the hot side's store and its load.
inline void hotSideFence() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!gProcessWideBarrier) std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Between the rare side's store and its load.
void rareSideFence();

}  // namespace soft
