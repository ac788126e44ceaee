// Fault injection and live counts: the software platform's natively, none on Windows.
#include "host/platform_faults.h"

#include "platform/win32.h"

#if !defined(_WIN32)
#include "platform/soft/controls/softwin.h"
#endif

namespace host::platform {

#if !defined(_WIN32)
bool faultsAvailable() { return true; }
void failCall(const char* function, int nth) { SoftFailCall(function, nth); }
int faultPending(const char* function) { return SoftFaultPending(function); }
int liveDCs() { return SoftLiveDCs(); }
int liveBitmaps() { return SoftLiveBitmaps(); }
#else
bool faultsAvailable() { return false; }
void failCall(const char*, int) {}
int faultPending(const char*) { return 0; }
int liveDCs() { return -1; }
int liveBitmaps() { return -1; }
#endif

}  // namespace host::platform
