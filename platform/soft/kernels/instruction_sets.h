// The instruction sets the pixel kernels may use: found once from the processor, and
// lowered by tests (through InstructionSetsLimit) to run each rung of the kernels' ladder
// on the same input. Every rung gives the same pixels; only the speed differs.
#pragma once

#include "platform/win32.h"

#if !defined(_WIN32)

#include <atomic>

namespace soft {

// In rising order: each level includes the ones below it.
enum class InstructionSets : int {
    Plain = 0,  // portable C++ only
    Ssse3 = 1,  // x86 SSSE3 (16-byte byte shuffles)
    Avx2 = 2,   // x86 AVX2 (32-byte words)
};

// The level in force: what the processor has, or less while a test limits it. One relaxed
// load, read once per rectangle.
extern std::atomic<int> gInstructionSets;
inline InstructionSets instructionSets() { return InstructionSets(gInstructionSets.load(std::memory_order_relaxed)); }

}  // namespace soft

// The highest level this processor runs.
SSWIN_API int SoftInstructionSetsAvailable(void);
// Lets the kernels use at most `level` (clamped to what the processor has); returns the
// limit before.
SSWIN_API int SoftLimitInstructionSets(int level);

namespace soft {

// The kernels limited to one level for the life of one object, and back when it is dropped.
class InstructionSetsLimit {
public:
    explicit InstructionSetsLimit(InstructionSets level) : before_(SoftLimitInstructionSets(int(level))) {}
    ~InstructionSetsLimit() { SoftLimitInstructionSets(before_); }
    InstructionSetsLimit(const InstructionSetsLimit&) = delete;
    InstructionSetsLimit& operator=(const InstructionSetsLimit&) = delete;

private:
    int before_;
};

}  // namespace soft

#endif
