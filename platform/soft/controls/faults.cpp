// The countdowns of fault injection, one per function that can be made to fail.
#include "platform/soft/controls/faults.h"

#include <cstring>

#include "platform/soft/controls/softwin.h"

namespace soft {

std::atomic<int> gArmedFaults{0};

namespace {

constexpr const char* kNames[int(FaultPoint::Count)] = {
    "CreateDIBSection", "CreateBitmap", "CreateCompatibleDC", "SelectObject", "GetKeyboardState", "BitmapMemory",
};

// Calls left until the failing one (1 = the next call fails); 0 = none armed.
std::atomic<int> gCountdown[int(FaultPoint::Count)];

// Keeps gArmedFaults at the number of countdowns still running.
void setCountdown(int point, int value) {
    const int before = gCountdown[point].exchange(value);
    gArmedFaults.fetch_add((value > 0) - (before > 0));
}

}  // namespace

bool countCallAndFail(FaultPoint point) {
    std::atomic<int>& countdown = gCountdown[int(point)];
    int left = countdown.load(std::memory_order_relaxed);
    while (left > 0) {
        if (countdown.compare_exchange_weak(left, left - 1)) {
            if (left == 1) gArmedFaults.fetch_sub(1);
            return left == 1;
        }
    }
    return false;
}

}  // namespace soft

SSWIN_API void SoftFailCall(const char* function, int nth) {
    if (!function) return;
    for (int i = 0; i < int(soft::FaultPoint::Count); ++i)
        if (std::strcmp(function, soft::kNames[i]) == 0) soft::setCountdown(i, nth > 0 ? nth : 0);
}

SSWIN_API int SoftFaultPending(const char* function) {
    if (!function) return 0;
    for (int i = 0; i < int(soft::FaultPoint::Count); ++i)
        if (std::strcmp(function, soft::kNames[i]) == 0) return soft::gCountdown[i].load();
    return 0;
}
