// What the message queue needs to know about windows.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace soft {

bool windowIsLive(HWND hwnd);
// The window procedure of a live window, null otherwise.
WNDPROC windowProcedure(HWND hwnd);
// Drops every queued message addressed to a window (it is being destroyed).
void discardMessagesFor(HWND hwnd);

}  // namespace soft
