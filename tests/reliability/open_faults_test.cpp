// The allocations a surface makes when it opens, failed one at a time: what could not be
// made then is made later, and the surface raises Collision as though nothing had failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "module/surface/surface_state.h"
#include "tests/reliability/alloc_faults.h"

namespace {

using host::Value;
using host::ValueType;

struct OpenPlay {
    bool fired = false;  // the armed allocation was made (and failed) during the open
    int collisions = 0;  // Collision calls at the first Update
    bool hasSet = false;
};

// A surface that handles Collision opened with its nth allocation failing (0: none), then
// two overlapping sprites of different groups and one Update.
OpenPlay openWithFailure(int nth, long long* allocations = nullptr) {
    OpenPlay play;
    host::Host h;
    EXPECT_TRUE(h.loaded()) << h.loadError();
    if (!h.loaded()) return play;
    EXPECT_TRUE(alloc_faults::watchModule(h.moduleCopyPath()));
    host::Window& window = h.newWindow(320, 240);
    HostRef pic = h.newPicture(16, 16, 0x00FF0000);
    const long long before = alloc_faults::seen();
    alloc_faults::failAllocation(nth);
    HostRef control = h.addControl(window, "SpriteSurface", 0, 0, 256, 192,
                                   {{"Collision", [&](HostRef, const std::vector<Value>&) { ++play.collisions; }}});
    play.fired = nth > 0 && alloc_faults::pending() == 0;
    alloc_faults::failAllocation(0);
    if (allocations) *allocations = alloc_faults::seen() - before;
    std::vector<HostRef> sprites;
    for (int i = 0; i < 2; ++i) {
        sprites.push_back(h.call(control, "NewSprite",
                                 {Value::object(pic, ValueType::Picture), Value::of(20 + 8 * i), Value::of(30 + 4 * i)})
                              .ref);
        h.set(sprites.back(), "Group", Value::of(i + 1));
    }
    h.call(control, "Update");
    play.hasSet = reinterpret_cast<SurfaceState*>(h.instanceData(control))->Collisions != nullptr;
    for (HostRef s : sprites) h.unlock(s);
    h.unlock(pic);
    h.closeControl(control);
    alloc_faults::stopWatching();
    return play;
}

}  // namespace

TEST(OpenFaults, EachAllocationOfTheOpenMayFailAndCollisionIsStillRaisedAtTheFirstUpdate) {
    if (!alloc_faults::available()) GTEST_SKIP() << "allocations cannot be made to fail here";
    long long allocations = 0;
    const OpenPlay plain = openWithFailure(0, &allocations);
    ASSERT_EQ(plain.collisions, 1);
    ASSERT_GE(allocations, 2) << "the engine and the collision set at least";
    for (int nth = 1; nth <= allocations; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(allocations));
        const OpenPlay play = openWithFailure(nth);
        EXPECT_TRUE(play.fired);
        EXPECT_TRUE(play.hasSet) << "the collision set is made once memory is there";
        EXPECT_EQ(play.collisions, 1);
    }
}
