// For tests that run a blit twice, through the fast paths and through the plain reference
// blit, and compare the results. Native only: the twin is the software platform's.
#pragma once

#if !defined(_WIN32)

#include "platform/gdi_fixture.h"
#include "platform/soft/softwin.h"

namespace platform_test {

// While it lives, every BitBlt goes through the reference blit (when on).
using ReferenceBlits = soft::ReferenceBlitsMode;

}  // namespace platform_test

#endif
