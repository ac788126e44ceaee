// The keyboard state table (what GetKeyboardState/SetKeyboardState/GetKeyState see; bit
// 0x80 = down, bit 0x01 = toggled) and the async key state, which only the platform's
// controls change.
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/soft/controls/faults.h"
#include "platform/soft/controls/softwin.h"

using namespace soft;

namespace {

std::mutex gLock;
BYTE gKeyboard[256];
std::atomic<bool> gAsyncDown[256];

bool isKey(int vk) { return vk >= 0 && vk < 256; }

}  // namespace

SSWIN_API BOOL WINAPI GetKeyboardState(PBYTE state) {
    if (failThisCall(FaultPoint::GetKeyboardState) || !state) return FALSE;
    std::lock_guard<std::mutex> lock(gLock);
    std::memcpy(state, gKeyboard, sizeof gKeyboard);
    return TRUE;
}

SSWIN_API BOOL WINAPI SetKeyboardState(PBYTE state) {
    if (!state) return FALSE;
    std::lock_guard<std::mutex> lock(gLock);
    std::memcpy(gKeyboard, state, sizeof gKeyboard);
    return TRUE;
}

// High bit (0xFF80 as a SHORT) when down, low bit when toggled.
SSWIN_API SHORT WINAPI GetKeyState(int vk) {
    if (!isKey(vk)) return 0;
    std::lock_guard<std::mutex> lock(gLock);
    BYTE b = gKeyboard[vk];
    return SHORT((b & 0x80 ? 0xFF80 : 0) | (b & 0x01));
}

SSWIN_API SHORT WINAPI GetAsyncKeyState(int vk) {
    return isKey(vk) && gAsyncDown[vk].load(std::memory_order_relaxed) ? SHORT(0x8000) : SHORT(0);
}

SSWIN_API void SoftSetAsyncKeyDown(int vk, int down) {
    if (isKey(vk)) gAsyncDown[vk].store(down != 0);
}
