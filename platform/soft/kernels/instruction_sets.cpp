// The instruction sets of this processor, found once, and the limit tests put on them.
#include "platform/soft/kernels/instruction_sets.h"

#include <algorithm>

namespace soft {

namespace {

int detectInstructionSets() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();  // this may run before the library's own constructors
    if (__builtin_cpu_supports("avx2")) return int(InstructionSets::Avx2);
    if (__builtin_cpu_supports("ssse3")) return int(InstructionSets::Ssse3);
#endif
    return int(InstructionSets::Plain);
}

const int kAvailable = detectInstructionSets();
std::atomic<int> gLimit{int(InstructionSets::Avx2)};  // no limit

}  // namespace

std::atomic<int> gInstructionSets{kAvailable};

}  // namespace soft

SSWIN_API int SoftInstructionSetsAvailable(void) { return soft::kAvailable; }

SSWIN_API int SoftLimitInstructionSets(int level) {
    const int wanted = std::clamp(level, int(soft::InstructionSets::Plain), int(soft::InstructionSets::Avx2));
    soft::gInstructionSets.store(std::min(wanted, soft::kAvailable), std::memory_order_relaxed);
    return soft::gLimit.exchange(wanted);
}
