// Host objects: instance data, counted references, module locks and stale references.
//
// Instance data at the host's offset, counted references, module locks, double unlocks and
// stale references recognised without touching freed memory.
#include <cstring>
#include <vector>

#include "tests/host/host_fixture.h"

namespace {

using LockFn = void(MIRQ_CDECL*)(HostRef);

// Exercises how the host makes, counts and frees objects through two routes: direct calls on the
// host, and service functions looked up by name as a module would use them. Both routes act on one
// reference count, while module locks also feed a count per object and an overall balance. Tests
// give back the references they take, except the teardown test, which resets the host while
// objects are still held. Misused references are checked through counters, null results and
// CallError.
class Objects : public FakeModuleTest {};

TEST_F(Objects, NewInstanceHasZeroFilledDataAtTheOffsetWrittenIntoTheRecordAndRunsItsConstructor) {
    HostRef object = host().newInstance("Counter");
    ASSERT_NE(object, nullptr);
    const int32_t offset = fake::counterRecord().instanceOffset;
    EXPECT_GT(offset, 0);
    EXPECT_EQ(offset % 8, 0) << "aligned for any field";
    EXPECT_EQ(host().type("Counter")->instanceOffset, offset);
    uint8_t* data = host().instanceData(object);
    // The offset counts bytes, hence the cast to uint8_t* before the addition.
    EXPECT_EQ(data, reinterpret_cast<uint8_t*>(object) + offset);
    EXPECT_EQ(fake::log(), std::vector<std::string>{"Counter.ctor"});
    auto* state = reinterpret_cast<fake::CounterData*>(data);
    EXPECT_EQ(state->value, 100) << "set by the constructor";
    EXPECT_EQ(state->flag, 0);
    EXPECT_EQ(state->picture, nullptr);
    EXPECT_EQ(host().refCount(object), 1) << "the caller's reference";
    EXPECT_EQ(host().kind(object), host::ObjectKind::Instance);
    EXPECT_EQ(host().typeOf(object), host().type("Counter"));
    host().unlock(object);
}

TEST_F(Objects, TheLastUnlockFreesAndFurtherUnlocksAreCountedNotRepeated) {
    // A baseline, so the check after the last unlock holds whatever objects existed before this
    // test.
    const size_t before = host().liveObjects();
    HostRef object = host().newInstance("Counter");
    host().lock(object);
    EXPECT_EQ(host().refCount(object), 2);
    // Creation gave 1 and the lock made it 2, so this unlock leaves 1 and the object must survive
    // it.
    host().unlock(object);
    EXPECT_TRUE(host().alive(object));
    host().unlock(object);
    EXPECT_FALSE(host().alive(object));
    EXPECT_EQ(host().refCount(object), 0);
    EXPECT_EQ(host().instanceData(object), nullptr);
    EXPECT_EQ(host().liveObjects(), before);
    EXPECT_EQ(host().doubleUnlocks(), 0);

    // Freed memory is never read again (AddressSanitizer would report it).
    host().unlock(object);
    // One extra unlock by each route; both land in the same counter, giving 2.
    fake::service<LockFn>("MIRQUnlockObject")(object);
    EXPECT_EQ(host().doubleUnlocks(), 2);
    // A late lock goes to staleReferences, not doubleUnlocks. Calls that would have to return
    // something about the object throw instead.
    host().lock(object);
    EXPECT_EQ(host().staleReferences(), 1) << "a lock of a freed object";
    EXPECT_THROW(host().kind(object), host::CallError);
    EXPECT_THROW(host().get(object, "Value"), host::CallError);
}

// The record of freed addresses keeps the last kFreedRemembered: freeing more forgets the
// oldest, so a long run does not grow it, and an unlock of a forgotten one still counts as
// a stale reference (never as a double unlock, and without reading its memory).
TEST_F(Objects, TheRecordOfFreedAddressesIsBoundedAndForgetsTheOldestFirst) {
    const size_t total = host::Host::kFreedRemembered + 1000;
    std::vector<HostRef> objects;
    for (size_t i = 0; i < total; ++i) objects.push_back(host().newInstance("Counter"));  // all alive: distinct
    const size_t before = host().freedRemembered();
    for (HostRef object : objects) host().unlock(object);
    EXPECT_LE(before, host::Host::kFreedRemembered);
    EXPECT_EQ(host().freedRemembered(), host::Host::kFreedRemembered);

    host().unlock(objects.back());  // freed last: remembered
    EXPECT_EQ(host().doubleUnlocks(), 1);
    EXPECT_EQ(host().staleReferences(), 0);
    host().unlock(objects.front());  // freed first: forgotten
    EXPECT_EQ(host().doubleUnlocks(), 1);
    EXPECT_EQ(host().staleReferences(), 1);
    EXPECT_EQ(host().freedRemembered(), host::Host::kFreedRemembered);
}

TEST_F(Objects, ModuleLocksAreCountedPerObjectAndNilIsIgnored) {
    auto lock = fake::service<LockFn>("MIRQLockObject");
    auto unlock = fake::service<LockFn>("MIRQUnlockObject");
    HostRef a = host().newInstance("Counter");
    HostRef b = host().newInstance("Sprite");
    lock(a);
    lock(a);
    lock(b);
    EXPECT_EQ(host().moduleLocks(a), 2);
    EXPECT_EQ(host().moduleLocks(b), 1);
    EXPECT_EQ(host().moduleLockBalance(), 3);
    // Creation gave 1 and the two module locks add 2, so module locks are part of refCount, not
    // kept beside it.
    EXPECT_EQ(host().refCount(a), 3);
    unlock(a);
    unlock(b);
    EXPECT_EQ(host().moduleLocks(a), 1);
    EXPECT_EQ(host().moduleLockBalance(), 1);
    EXPECT_EQ(host().refCount(b), 1);

    lock(nullptr);
    unlock(nullptr);
    EXPECT_EQ(host().moduleLockBalance(), 1);
    EXPECT_EQ(host().staleReferences(), 0);
    EXPECT_EQ(host().doubleUnlocks(), 0);

    // The count of a is 2 here: this gives back the last module lock, and the host's unlock then
    // drops the reference from creation.
    unlock(a);
    host().unlock(a);
    host().unlock(b);
    EXPECT_EQ(host().moduleLockBalance(), 0);
}

TEST_F(Objects, ForeignPointersAreCountedAndNeverFollowed) {
    // Addresses that never were host objects; reading them would crash or be reported.
    HostRef foreign[] = {reinterpret_cast<HostRef>(uintptr_t{0x10}), reinterpret_cast<HostRef>(uintptr_t{0x7FF0})};
    for (HostRef r : foreign) {
        fake::service<LockFn>("MIRQLockObject")(r);
        fake::service<LockFn>("MIRQUnlockObject")(r);
        host().unlock(r);
        EXPECT_FALSE(host().alive(r));
        EXPECT_EQ(host().instanceData(r), nullptr);
    }
    // Two addresses times three calls (module lock, module unlock, host unlock) make 6. An unlock
    // counts as double only for something that once was a host object, so that counter stays 0.
    EXPECT_EQ(host().staleReferences(), 6);
    EXPECT_EQ(host().doubleUnlocks(), 0);
    EXPECT_EQ(host().moduleLockBalance(), 0);
}

TEST_F(Objects, PluginNewInstanceMakesClassesOnly) {
    using NewFn = HostRef(MIRQ_CDECL*)(const char*);
    auto newInstance = fake::service<NewFn>("PluginNewInstance");
    HostRef sprite = newInstance("Sprite");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(host().refCount(sprite), 1);
    EXPECT_EQ(fake::log(), std::vector<std::string>{"Sprite.ctor"});
    // The service answers nullptr where the host's own newInstance throws CallError, so a module
    // sees a plain null.
    EXPECT_EQ(newInstance("Gauge"), nullptr) << "a control needs a window";
    EXPECT_EQ(newInstance("Nothing"), nullptr);
    EXPECT_EQ(newInstance(nullptr), nullptr);
    EXPECT_THROW(host().newInstance("Gauge"), host::CallError);
    EXPECT_THROW(host().newInstance("Nothing"), host::CallError);
    host().unlock(sprite);
}

TEST_F(Objects, ATeardownFreesWhatIsLeftAndTheHostGoesQuietly) {
    // Leaked on purpose: the host's teardown frees them (LeakSanitizer would report).
    HostRef counter = host().newInstance("Counter");
    HostRef picture = host().newPicture(4, 4);
    host().set(counter, "Picture", host::Value::object(picture, host::ValueType::Picture));
    host().lock(counter);
    // Two references to counter are still held, so no unlock could have freed it before this
    // point. Only the static current() is asked afterwards, because host() has nothing left to
    // return.
    host_.reset();
    EXPECT_EQ(host::Host::current(), nullptr);
}

}  // namespace
