/*
 * Makes a chosen call fail, by one atomic countdown per function. SoftFailCall arms a countdown by
 * name, failThisCall lowers it, and SoftFaultPending reads what is left. Names and countdowns
 * share the FaultPoint index.
 */
#include "platform/soft/faults.h"

#include <atomic>
#include <cstring>

#include "platform/soft/softwin.h"

namespace soft {

namespace {

constexpr const char* kNames[int(FaultPoint::Count)] = {
    "CreateDIBSection", "CreateBitmap", "CreateCompatibleDC", "SelectObject", "GetKeyboardState",
};

// Calls left until the failing one (1 = the next call fails); 0 = none armed.
std::atomic<int> gCountdown[int(FaultPoint::Count)];

}  // namespace

bool failThisCall(FaultPoint point) {
    std::atomic<int>& countdown = gCountdown[int(point)];
    int left = countdown.load(std::memory_order_relaxed);
    while (left > 0) {
        // A failed exchange reloads left, so threads never use up the same count. Armed with 2,
        // the first call takes 2 to 1 and passes; the second takes 1 to 0 and fails.
        if (countdown.compare_exchange_weak(left, left - 1)) return left == 1;
    }
    return false;
}

}  // namespace soft

SSWIN_API void SoftFailCall(const char* function, int nth) {
    if (!function) return;
    for (int i = 0; i < int(soft::FaultPoint::Count); ++i)
        if (std::strcmp(function, soft::kNames[i]) == 0) soft::gCountdown[i].store(nth > 0 ? nth : 0);
}

SSWIN_API int SoftFaultPending(const char* function) {
    if (!function) return 0;
    for (int i = 0; i < int(soft::FaultPoint::Count); ++i)
        if (std::strcmp(function, soft::kNames[i]) == 0) return soft::gCountdown[i].load();
    return 0;
}
