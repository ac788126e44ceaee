// The slow side of the GDI lock: the first thread claims the state, any other thread
// comes in through the mutex and waits for the owner to be out.
#include "platform/soft/gdi/gdi_lock.h"

#include <thread>

namespace soft {

constinit GdiLock gGdiLock;

void GdiLock::lockThroughMutex() {
    const uintptr_t self = currentThread();
    uintptr_t none = 0;
    if (owner_.load(std::memory_order_relaxed) == 0 && owner_.compare_exchange_strong(none, self)) {
        lock();  // the owner from now on
        return;
    }
    mutex_.lock();
    if (owner_.load(std::memory_order_relaxed) != self) {
        otherInside_.store(true, std::memory_order_relaxed);
        rareSideFence();
        for (int spins = 0; ownerInside_.load(std::memory_order_acquire); ++spins)
            if (spins > 64) std::this_thread::yield();
    }
    throughMutex_ = true;
}

void GdiLock::unlockThroughMutex() {
    if (owner_.load(std::memory_order_relaxed) != currentThread()) otherInside_.store(false, std::memory_order_release);
    mutex_.unlock();
}

}  // namespace soft
