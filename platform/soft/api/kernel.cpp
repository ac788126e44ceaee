// Tick count, sleeping, debugger output and the last error.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/soft/api/kernel_internal.h"
#include "platform/soft/controls/softwin.h"

using namespace soft;

namespace {

// Supplies the tick count, from the steady clock or from a manual value that callers set and
// advance, and hands debug text to an installable sink. Clock and sink each have their own mutex,
// held for every access to their fields.
struct Clock {
    std::mutex lock;
    bool manual = false;
    DWORD manualTicks = 0;
    void (*hook)(void*) = nullptr;
    void* hookContext = nullptr;
};

// Allocated once and never freed, so calls made during static destruction still find a live mutex.
Clock& tickClock() {
    static Clock* gClock = new Clock;
    return *gClock;
}

// Milliseconds of the monotonic clock, wrapping modulo 2^32 like the real counter.
DWORD realTicks() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return DWORD(uint64_t(ms.count()));
}

struct DebugSink {
    std::mutex lock;
    void (*sink)(const char*, void*) = nullptr;
    void* context = nullptr;
};

DebugSink& debugSink() {
    static DebugSink* gSink = new DebugSink;
    return *gSink;
}

}  // namespace

namespace soft {

uint32_t currentTicks() {
    Clock& c = tickClock();
    std::lock_guard<std::mutex> lock(c.lock);
    return c.manual ? c.manualTicks : realTicks();
}

}  // namespace soft

SSWIN_API DWORD WINAPI GetTickCount(void) {
    Clock& c = tickClock();
    void (*hook)(void*) = nullptr;
    void* context = nullptr;
    DWORD ticks;
    {
        std::lock_guard<std::mutex> lock(c.lock);
        if (!c.manual) return realTicks();
        // Read before the hook runs: if the hook advances 100 by 10, this call returns 100 and the
        // next starts from 110.
        ticks = c.manualTicks;
        hook = c.hook;
        context = c.hookContext;
    }
    // A hook that calls GetTickCount re-enters itself; currentTicks reads the count without that.
    if (hook) hook(context);  // outside the lock: the hook may move the clock
    return ticks;
}

SSWIN_API void WINAPI Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

SSWIN_API void WINAPI OutputDebugStringA(LPCSTR text) {
    DebugSink& s = debugSink();
    std::lock_guard<std::mutex> lock(s.lock);
    // The sink runs with the non-recursive lock held, so it must not call OutputDebugStringA or
    // SoftSetDebugOutputSink.
    if (s.sink && text) s.sink(text, s.context);
}

// Nothing here records error codes.
SSWIN_API DWORD WINAPI GetLastError(void) { return 0; }

SSWIN_API void SoftSetManualClock(int manual) {
    Clock& c = tickClock();
    std::lock_guard<std::mutex> lock(c.lock);
    // Repeating the call while already manual keeps the current count.
    if (manual && !c.manual) c.manualTicks = realTicks();  // continues from the real clock's value
    c.manual = manual != 0;
}

SSWIN_API void SoftSetTickCount(DWORD ticks) {
    Clock& c = tickClock();
    std::lock_guard<std::mutex> lock(c.lock);
    // Switching to manual overwrites this value, so switch first, then set.
    c.manualTicks = ticks;
}

// Wraps modulo 2^32 like the real counter.
SSWIN_API void SoftAdvanceTickCount(DWORD ms) {
    Clock& c = tickClock();
    std::lock_guard<std::mutex> lock(c.lock);
    // For example, 0xFFFFFFF0 advanced by 0x20 gives 0x10.
    c.manualTicks += ms;
}

SSWIN_API void SoftSetTickHook(void (*hook)(void* context), void* context) {
    Clock& c = tickClock();
    std::lock_guard<std::mutex> lock(c.lock);
    // A GetTickCount already past its lock may still run the old hook after this returns, so the
    // old context must outlive it.
    c.hook = hook;
    c.hookContext = context;
}

SSWIN_API void SoftSetDebugOutputSink(void (*sink)(const char* text, void* context), void* context) {
    DebugSink& s = debugSink();
    std::lock_guard<std::mutex> lock(s.lock);
    s.sink = sink;
    s.context = context;
}
