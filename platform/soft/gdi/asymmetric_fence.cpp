// The rare side of the asymmetric fence: membarrier's private expedited barrier.
#include "platform/soft/gdi/asymmetric_fence.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace soft {

namespace {

long membarrier(int command) { return syscall(__NR_membarrier, command, 0, 0); }

// The private expedited barrier must be registered before its first use.
bool registerBarrier() {
    const long commands = membarrier(MEMBARRIER_CMD_QUERY);
    if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
    return membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

}  // namespace

const bool gProcessWideBarrier = registerBarrier();

void rareSideFence() {
    if (!gProcessWideBarrier || membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0)
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

}  // namespace soft
