// Input and time for the host and its tests, on the software platform or the real system.
#include "host/input.h"

#include <cstring>

#if !defined(_WIN32)
#include "platform/soft/controls/softwin.h"
#endif

namespace host::input {

namespace {

// Turns simulated key, mouse, message and clock actions into calls on the Windows API or its
// software counterpart. Key presses are also tallied in gPresses, which setKey and countKeyPress
// fill and takeKeyPresses empties, so a tap that ends between two samples of the keyboard state
// still shows up. The tally has no lock.
std::array<uint16_t, 256> gPresses{};

}  // namespace

void countKeyPress(int virtualKey) {
    uint16_t& n = gPresses[virtualKey & 0xFF];
    // Saturates at 65535 instead of wrapping, so a key that was pressed does not read as 0.
    if (n < UINT16_MAX) ++n;
}

std::array<uint16_t, 256> takeKeyPresses() {
    std::array<uint16_t, 256> taken = gPresses;
    gPresses.fill(0);
    return taken;
}

void setKey(int virtualKey, bool down) {
    BYTE state[256];
    if (!GetKeyboardState(state)) std::memset(state, 0, sizeof state);
    // Has to run before the state is overwritten: only an up-to-down change counts, so down, down,
    // up, down gives two presses.
    if (down && (state[virtualKey & 0xFF] & 0x80) == 0) countKeyPress(virtualKey);
    state[virtualKey & 0xFF] = down ? 0x80 : 0x00;
    SetKeyboardState(state);
}

void releaseAllKeys() {
    BYTE state[256] = {};
    SetKeyboardState(state);
}

bool setLeftButton(bool down) {
#if defined(_WIN32)
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &in, sizeof in);
    // Up to 1000 polls with a 1 ms sleep after each miss.
    for (int waited = 0; waited < 1000; ++waited) {
        if (((GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0) == down) return true;
        Sleep(1);
    }
    return false;
#else
    SoftSetAsyncKeyDown(VK_LBUTTON, down ? 1 : 0);
    return true;
#endif
}

void postThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
}

int drainMessages() {
    MSG m;
    int count = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ++count;
    return count;
}

bool manualClock() {
#if defined(_WIN32)
    return false;
#else
    return true;
#endif
}

void useManualClock(bool on, DWORD start) {
#if !defined(_WIN32)
    SoftSetManualClock(on ? 1 : 0);
    if (on) SoftSetTickCount(start);
    // Leaving manual mode also drops the hook, so its context is not called afterwards.
    if (!on) SoftSetTickHook(nullptr, nullptr);
#else
    (void)on;
    (void)start;
#endif
}

void advanceClock(DWORD ms) {
#if !defined(_WIN32)
    SoftAdvanceTickCount(ms);
#else
    Sleep(ms);
#endif
}

void onTick(void (*hook)(void*), void* context) {
#if !defined(_WIN32)
    SoftSetTickHook(hook, context);
#else
    (void)hook;
    (void)context;
#endif
}

}  // namespace host::input
