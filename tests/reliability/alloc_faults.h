// Failing allocations of the module on demand: malloc and the nothrow operator new, as
// the module's lists, caches and bitmap objects allocate, answer null at the nth call made
// from the module's own code while a failure is armed. Allocations of the host, the
// platform and the test are never touched.
//
// Only natively: the test program's allocation functions replace the C library's and
// libstdc++'s for the module loaded beside it. The Windows DLL carries its own allocator,
// where available() is false, as under ThreadSanitizer, whose runtime defines them. Under
// AddressSanitizer only operator new is hooked.
#pragma once

#include <string>

namespace alloc_faults {

bool available();
// Watches the module loaded from this file (the host's private copy).
bool watchModule(const std::string& path);
// The nth allocation from now (1 = the next) of the watched module fails; 0 clears it.
void failAllocation(int nth);
// Allocations still to come before the armed failure (0: none armed, or it has fired).
int pending();
// Allocations of the watched module seen so far (malloc and nothrow new).
long long seen();
void stopWatching();

}  // namespace alloc_faults
