// Controls of the software platform that the real system does not have: a clock that
// tests drive, the mouse buttons' async state, a sink for debugger output, counts of live
// objects and fault injection. Native builds only; host/ wraps them so that tests read
// the same under Wine.
#pragma once

#include "platform/win32.h"

#if !defined(_WIN32)

// GetTickCount: the real monotonic clock (manual 0, the default) or a value tests set.
SSWIN_API void SoftSetManualClock(int manual);
SSWIN_API void SoftSetTickCount(DWORD ticks);
SSWIN_API void SoftAdvanceTickCount(DWORD ms);
// Called at every GetTickCount while the clock is manual (after the value is read), so a
// test can make time pass as a loop polls it. Null to remove.
SSWIN_API void SoftSetTickHook(void (*hook)(void* context), void* context);

// What GetAsyncKeyState reports for a virtual key (mouse buttons included).
SSWIN_API void SoftSetAsyncKeyDown(int vk, int down);

// Where OutputDebugStringA goes; null restores the default (discarded).
SSWIN_API void SoftSetDebugOutputSink(void (*sink)(const char* text, void* context), void* context);

// Live platform objects: memory device contexts and bitmaps (the stock 1x1 excluded).
SSWIN_API int SoftLiveDCs(void);
SSWIN_API int SoftLiveBitmaps(void);

// Fault injection: the nth call from now (1 = the next) of the named function fails as
// the real one reports failure ("CreateDIBSection", "CreateBitmap", "CreateCompatibleDC",
// "SelectObject", "GetKeyboardState"). 0 clears it. "BitmapMemory" fails the nth bitmap
// whose memory is asked for, by whichever call, as though memory had run out (the shared
// stock bitmap is made this way at the first call that needs it).
SSWIN_API void SoftFailCall(const char* function, int nth);
// Calls still to come before the armed failure of the named function (0: none armed, or
// it has fired), so a sweep knows when k has passed the number of calls made.
SSWIN_API int SoftFaultPending(const char* function);

// Forces every BitBlt through the plain reference implementation (the fast paths'
// twin), so tests can compare the two on the same input. Returns the setting before.
SSWIN_API int SoftUseReferenceBlits(int on);

// How many threads run the pixel work of queued blits: n >= 1 sets it (1: every blit runs
// in the calling thread as it is made), 0 the machine's count (SS_THREADS if set, else its
// hardware threads, at most 2). Completes every blit first; returns the count before.
SSWIN_API int SoftSetThreads(int threads);
// How many times calls have waited for queued blits to run (for anything: pixels read,
// memory flushed, room in the queue, a context still in use), since the process began.
SSWIN_API unsigned long long SoftBlitWaits(void);

namespace soft {

// The thread count set for the life of one object, and given back when it is dropped.
class ThreadsMode {
public:
    explicit ThreadsMode(int threads) : before_(SoftSetThreads(threads)) {}
    ~ThreadsMode() { SoftSetThreads(before_); }
    ThreadsMode(const ThreadsMode&) = delete;
    ThreadsMode& operator=(const ThreadsMode&) = delete;

private:
    int before_;
};

// The reference blits switched for the life of one object: on or off as made, and back to
// what they were when it is dropped.
class ReferenceBlitsMode {
public:
    explicit ReferenceBlitsMode(bool on) : before_(SoftUseReferenceBlits(on ? 1 : 0)) {}
    ~ReferenceBlitsMode() { SoftUseReferenceBlits(before_); }
    ReferenceBlitsMode(const ReferenceBlitsMode&) = delete;
    ReferenceBlitsMode& operator=(const ReferenceBlitsMode&) = delete;

private:
    int before_;
};

}  // namespace soft

#endif
