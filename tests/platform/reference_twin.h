// For tests that run a blit twice, through the fast paths and through the plain reference
// blit, and compare the results; and that run the fast paths at each instruction-set level
// the processor has. Native only: the twin and the levels are the software platform's.
#pragma once

#if !defined(_WIN32)

#include <vector>

#include "platform/gdi_fixture.h"
#include "platform/soft/controls/softwin.h"
#include "platform/soft/kernels/instruction_sets.h"

namespace platform_test {

// While it lives, every BitBlt goes through the reference blit (when on).
using ReferenceBlits = soft::ReferenceBlitsMode;

// While it lives, the fast paths use at most the given instruction sets.
using InstructionSetsLimit = soft::InstructionSetsLimit;
using soft::InstructionSets;

// Every level this processor runs, plain code first.
inline std::vector<InstructionSets> runnableInstructionSets() {
    std::vector<InstructionSets> levels;
    for (int level = 0; level <= SoftInstructionSetsAvailable(); ++level) levels.push_back(InstructionSets(level));
    return levels;
}

inline const char* instructionSetsName(InstructionSets level) {
    static const char* const kNames[] = {"plain", "SSSE3", "AVX2"};
    return kNames[int(level)];
}

}  // namespace platform_test

#endif
