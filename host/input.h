// Input and time as a user would produce them: keys held on the keyboard, the mouse
// button, messages posted to the thread, and the tick counter. Natively these drive the
// software platform; on Windows they go through the real system (SendInput and the
// keyboard state), so the same tests run on both.
#pragma once

#include <array>
#include <cstdint>

#include "platform/win32.h"

namespace host::input {

// Holds or releases a key in the keyboard state that GetKeyboardState reads. A key that
// goes down counts as one press (see takeKeyPresses).
void setKey(int virtualKey, bool down);
void releaseAllKeys();
// Counts a press of the key without holding it: a tap too short for any sample to see.
void countKeyPress(int virtualKey);
// The presses of each virtual key since the last take, and the count starts again: a
// press is seen once, however short it was.
std::array<uint16_t, 256> takeKeyPresses();
// Holds or releases the left mouse button (GetAsyncKeyState(VK_LBUTTON)). On Windows the
// synthetic input reaches the button's state a little later (Wine keeps a button seen up
// for up to 50 ms), so this waits, up to a second, until the state reads as asked. Returns
// whether it does: false where the system takes no synthetic input.
bool setLeftButton(bool down);
// Posts a message to this thread's queue.
void postThreadMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Removes every message waiting in this thread's queue; returns how many there were.
int drainMessages();

// The tick counter. A manual clock exists only on the software platform: elsewhere
// manualClock() is false and time is real.
bool manualClock();
void useManualClock(bool on, DWORD start = 0);
void advanceClock(DWORD ms);
// While the clock is manual: called at every GetTickCount, so time passes as a loop polls.
void onTick(void (*hook)(void*), void* context);

}  // namespace host::input
