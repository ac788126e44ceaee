// The software platform's fault injection and live-object counts, for tests that also
// run on the real system: there the calls cannot be made to fail and the counts are not
// kept, which faultsAvailable() and a count of -1 tell.
#pragma once

namespace host::platform {

bool faultsAvailable();
// The nth call from now (1 = the next) of "CreateDIBSection", "CreateBitmap",
// "CreateCompatibleDC", "SelectObject" or "GetKeyboardState" fails as the real one reports
// failure; 0 clears it.
void failCall(const char* function, int nth);
// Calls still to come before the armed failure (0: none armed, or it has fired).
int faultPending(const char* function);
// Live memory device contexts and bitmaps of the process; -1 where not counted.
int liveDCs();
int liveBitmaps();

}  // namespace host::platform
