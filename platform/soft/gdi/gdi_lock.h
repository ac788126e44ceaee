// The lock every GDI entry point holds, biased towards the thread that owns the GDI state
// (the first one to take it). Nearly every call comes from that thread, so it enters
// with plain stores and loads: it marks itself inside, and goes ahead unless another
// thread has marked itself inside too. Any other thread queues on a mutex, marks itself,
// and waits until the owner is out; the rare side of the asymmetric fence makes the two
// marks meet (one of the two always sees the other's). The owner that meets a marked
// thread steps back and queues on the mutex like the others.
//
// Both marks are released with a release store and read with an acquire load, so
// whatever one holder wrote is seen by the next, and ThreadSanitizer sees the order.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/soft/gdi/asymmetric_fence.h"

namespace soft {

// The running thread, as the thread pointer tells it (one register read).
inline uintptr_t currentThread() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

class GdiLock {
public:
    void lock() {
        if (owner_.load(std::memory_order_relaxed) == currentThread()) {
            ownerInside_.store(true, std::memory_order_relaxed);
            hotSideFence();
            if (!otherInside_.load(std::memory_order_acquire)) {
                throughMutex_ = false;
                return;
            }
            ownerInside_.store(false, std::memory_order_release);
        }
        lockThroughMutex();
    }

    void unlock() {
        if (throughMutex_) unlockThroughMutex();
        else ownerInside_.store(false, std::memory_order_release);
    }

private:
    void lockThroughMutex();
    void unlockThroughMutex();

    std::atomic<uintptr_t> owner_{0};  // 0 until a first thread takes the lock
    std::atomic<bool> ownerInside_{false};
    std::atomic<bool> otherInside_{false};  // set by the mutex's holder, when not the owner
    bool throughMutex_ = false;             // how the holder came in; read by the holder
    std::mutex mutex_;
};

extern GdiLock gGdiLock;
inline GdiLock& gdiLock() { return gGdiLock; }

}  // namespace soft
