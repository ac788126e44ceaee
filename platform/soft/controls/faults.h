// Fault injection for the calls tests can make fail (SoftFailCall).
#pragma once

#include <atomic>

namespace soft {

// BitmapMemory is no call: it stands for the memory of one bitmap (the stock one included)
// running out, whichever call asks for it.
enum class FaultPoint { CreateDIBSection, CreateBitmap, CreateCompatibleDC, SelectObject, GetKeyboardState, BitmapMemory, Count };

// How many points have a failure armed; 0 nearly always, so a call that finds it so
// counts nothing and fails nothing.
extern std::atomic<int> gArmedFaults;

bool countCallAndFail(FaultPoint point);

// Counts one call of the function; true when this is the call that was set to fail.
inline bool failThisCall(FaultPoint point) {
    return gArmedFaults.load(std::memory_order_relaxed) != 0 && countCallAndFail(point);
}

}  // namespace soft
