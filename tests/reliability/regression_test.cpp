// Faults the sweeps and fuzzers found, each pinned by the smallest scene that shows it.
#include <gtest/gtest.h>

#include <vector>

#include "host/platform_faults.h"
#include "module/collision/pair_test.h"
#include "tests/support/module_fixture.h"

namespace {

using host::Value;
using host::ValueType;

class Regression : public ModuleTest {};

// Reading a sprite image's mask into its packed form needs a device context. When the
// platform refused it, the packed mask used to be kept as "opaque everywhere" for the life
// of the cache entry, so the pruned pass raised Collision for pairs whose opaque pixels
// never meet. Now an unread mask is not kept: the pass tests those pixels one at a time
// until a later read succeeds, and agrees with the per-pixel test whichever context failed.
TEST_F(Regression, CollisionsAgreeWithThePerPixelTestAfterARefusedContext) {
    if (!host::platform::faultsAvailable()) GTEST_SKIP() << "the real platform cannot be made to fail";
    // Top half transparent: B lies on A's transparent rows only.
    HostRef banded = picture(20, 20, 0x00FF0000);
    for (int i = 0; i < 20 * 10; ++i) host().pictureBits(banded)[i] = 0x00FFFFFF;
    HostRef solid = picture(20, 20, 0x0000FF00);
    int calls = 0;
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        int raised = 0;
        HostRef control = host().addControl(window(), "SpriteSurface", 0, 0, 128, 96,
                                            {{"Collision", [&](HostRef, const std::vector<Value>&) { ++raised; }}});
        HostRef b = newSprite(control, solid, 0, 0);
        host().set(b, "Group", Value::of(2));
        host::platform::failCall("CreateCompatibleDC", nth);
        HostRef a = newSprite(control, banded, 0, 12);  // its image and masks are made here
        const bool fired = host::platform::faultPending("CreateCompatibleDC") == 0;
        host::platform::failCall("CreateCompatibleDC", 0);
        host().set(a, "Group", Value::of(1));
        host().call(control, "Update");
        EXPECT_EQ(raised > 0, testPairPerPixel(sprite(a), sprite(b)));
        host().closeControl(control);
        host().unlock(a);
        host().unlock(b);
        host().takeDebugOutput();
        if (!fired) break;
        ++calls;
    }
    // The colour bitmap's context (the drawing), the temporary inverted mask's and the
    // mask's; the packed read goes through the mask's, made again there if it failed.
    EXPECT_GE(calls, 3);
    host().unlock(banded);
    host().unlock(solid);
}

}  // namespace
