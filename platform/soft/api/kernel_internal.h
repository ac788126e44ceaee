// The tick count as GetTickCount reports it, without running the manual clock's hook.
#pragma once

#include <cstdint>

namespace soft {

uint32_t currentTicks();

}  // namespace soft
