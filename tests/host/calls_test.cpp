// Generic access: properties, methods, and misuse refused before any call.
//
// Properties directly in the instance data or through routines, methods called with the
// signature their declaration gives.
#include <cstring>

#include "tests/host/host_fixture.h"

namespace {

using host::Value;
using host::ValueType;

// Each test starts with one live Counter held by a single reference and an empty call log. Tests
// act through host() by property or method name, then check the result against the instance's raw
// memory and against the log, which names each routine the fake module ran, in order. The log is
// cleared last in SetUp, so a later comparison lists only what the test itself caused.
class Calls : public FakeModuleTest {
protected:
    void SetUp() override {
        FakeModuleTest::SetUp();
        counter_ = host().newInstance("Counter");
        fake::log().clear();
    }
    void TearDown() override {
        // A test may release the counter itself, so it is unlocked only if still alive, and before
        // the base teardown.
        if (host().alive(counter_)) host().unlock(counter_);
        FakeModuleTest::TearDown();
    }
    // The instance memory seen as the fake's own struct, so that a test can plant or check a field
    // without passing through get or set.
    fake::CounterData& data() { return *reinterpret_cast<fake::CounterData*>(host().instanceData(counter_)); }

    HostRef counter_ = nullptr;
};

// Each direction is checked against raw memory: set is followed by a look at the field, and a
// planted field by get. A mistake shared by get and set could otherwise cancel itself out.
TEST_F(Calls, DirectPropertiesReadAndWriteTheFieldByItsWidth) {
    host().set(counter_, "Value", Value::of(-123456789));
    EXPECT_EQ(data().value, -123456789);
    data().value = 31;
    EXPECT_EQ(host().get(counter_, "Value").integer, 31);
    EXPECT_EQ(host().get(counter_, "Value").type, ValueType::Integer);

    // The 0xAB planted here would be overwritten if set stored Flag wider than its one byte.
    data().after = 0xAB;
    host().set(counter_, "Flag", Value::boolean(true));
    EXPECT_EQ(data().flag, 1);
    EXPECT_EQ(data().after, 0xAB) << "a Boolean is one byte";
    // An Integer is accepted for a Boolean property but normalised: 5 is stored as 1, not as 5.
    host().set(counter_, "Flag", Value::of(5));
    EXPECT_EQ(data().flag, 1) << "any non-zero is true";
    host().set(counter_, "Flag", Value::of(0));
    EXPECT_EQ(data().flag, 0);
    data().flag = 1;
    const Value flag = host().get(counter_, "Flag");
    EXPECT_EQ(flag.type, ValueType::Boolean);
    EXPECT_EQ(flag.integer, 1);

    HostRef picture = host().newPicture(2, 2);
    // Planted straight into the field, so no setter runs and no lock is taken for it. The count of
    // 1 below is the test's own reference, which get must leave as it is.
    data().picture = picture;
    const Value read = host().get(counter_, "Picture");
    EXPECT_EQ(read.type, ValueType::Picture);
    EXPECT_EQ(read.ref, picture);
    EXPECT_EQ(host().refCount(picture), 1) << "a read borrows";
    // Emptied by hand before the unlock, so the counter keeps no pointer to a picture whose last
    // reference is going.
    data().picture = nullptr;
    host().unlock(picture);
    EXPECT_TRUE(fake::log().empty()) << "nothing of the module is called";
}

// Doubled has no field of its own: with value 21 its getter answers 42, and setting 100 leaves 50
// in value. Each log entry shows the param 7 reaching the routine, followed for the setter by the
// new value.
TEST_F(Calls, RoutinePropertiesReceiveTheirParam) {
    data().value = 21;
    EXPECT_EQ(host().get(counter_, "Doubled").integer, 42);
    host().set(counter_, "Doubled", Value::of(100));
    EXPECT_EQ(data().value, 50);
    EXPECT_EQ(fake::log(), (std::vector<std::string>{"getDoubled 7", "setDoubled 7 100"}));

    // A direct getter with a setter routine: the setter takes its lock.
    HostRef picture = host().newPicture(2, 2);
    host().set(counter_, "Picture", Value::object(picture, ValueType::Picture));
    EXPECT_EQ(data().picture, picture);
    EXPECT_EQ(host().moduleLocks(picture), 1);
    // Setting none makes the setter give its lock back, taking the module's count from 1 to 0. The
    // test's unlock then drops the one reference left.
    host().set(counter_, "Picture", Value::none());
    EXPECT_EQ(host().moduleLocks(picture), 0);
    host().unlock(picture);
}

// The same routines reached through a property already found: the same calls, the same
// values; refused (false, nothing called) for what the by-name path would not call.
TEST_F(Calls, FoundIntegerPropertiesCallTheirRoutinesAsByName) {
    // getInteger and setInteger take the PropertyInfo itself, so it must be bound by reference to
    // the member of the object's type; a copy is refused further down.
    const host::TypeInfo& type = *host().typeOf(counter_);
    const host::PropertyInfo& doubled = *type.property("Doubled");
    data().value = 21;
    int32_t v = 0;
    ASSERT_TRUE(host().getInteger(counter_, doubled, v));
    EXPECT_EQ(v, 42);
    ASSERT_TRUE(host().setInteger(counter_, doubled, 100));
    EXPECT_EQ(data().value, 50);
    EXPECT_EQ(fake::log(), (std::vector<std::string>{"getDoubled 7", "setDoubled 7 100"}));
    EXPECT_EQ(host().refCount(counter_), 1) << "held for the call only";

    fake::log().clear();
    // Equal in content but at another address: its refusal shows that a property is recognised by
    // identity, not by name.
    const host::PropertyInfo copy = doubled;  // not a member of the object's type
    // Value is reached by name as a plain field, with no routine to call, so both integer calls
    // answer false for it.
    const host::PropertyInfo& direct = *type.property("Value");
    HostRef picture = host().newPicture(1, 1);
    EXPECT_FALSE(host().setInteger(counter_, copy, 1));
    EXPECT_FALSE(host().getInteger(counter_, copy, v));
    EXPECT_FALSE(host().setInteger(counter_, direct, 1));
    EXPECT_FALSE(host().getInteger(counter_, direct, v));
    EXPECT_FALSE(host().setInteger(picture, doubled, 1));
    EXPECT_FALSE(host().setInteger(nullptr, doubled, 1));
    // Released on purpose before the next line, which passes the stale reference to see it
    // refused.
    host().unlock(picture);
    EXPECT_FALSE(host().getInteger(picture, doubled, v)) << "a dead object";
    EXPECT_EQ(data().value, 50);
    EXPECT_TRUE(fake::log().empty());
}

// The log lists only the integers of Mix, in the order given; that the pictures arrived has to
// show in the Boolean it returns.
TEST_F(Calls, MethodsGetTheirArgumentsInOrderAndTypedResults) {
    host().call(counter_, "Ping");
    const Value sum = host().call(counter_, "Add", {Value::of(5)});
    EXPECT_EQ(sum.type, ValueType::Integer);
    EXPECT_EQ(sum.integer, 105);

    HostRef picture = host().newPicture(1, 1);
    // An empty Picture argument may be written as a typed null, as here, or as Value::none(), as
    // in the next call; both are accepted.
    const Value yes = host().call(counter_, "Mix", {Value::of(-9), Value::object(picture, ValueType::Picture),
                                                    Value::of(9), Value::object(nullptr, ValueType::Picture)});
    EXPECT_EQ(yes.type, ValueType::Boolean);
    EXPECT_EQ(yes.integer, 1);
    const Value no = host().call(counter_, "Mix", {Value::of(1), Value::object(picture, ValueType::Picture),
                                                   Value::of(1), Value::none()});
    EXPECT_EQ(no.integer, 0);
    EXPECT_EQ(fake::log(), (std::vector<std::string>{"Ping", "Add 5", "Mix -9 9", "Mix 1 1"}));

    // Ownership passes to the caller: the new sprite has a count of 1 and no module lock, so the
    // unlock below is the one release it needs.
    const Value sprite = host().call(counter_, "Spawn");
    EXPECT_EQ(sprite.type, ValueType::Sprite);
    ASSERT_TRUE(host().alive(sprite.ref));
    EXPECT_EQ(host().typeOf(sprite.ref)->name, "Sprite");
    EXPECT_EQ(host().refCount(sprite.ref), 1) << "the result is the caller's reference";
    EXPECT_EQ(host().moduleLocks(sprite.ref), 0) << "the module handed it on";
    host().unlock(sprite.ref);
    host().unlock(picture);
}

// The count is read on both sides of the call; 1 each time means that whatever reference the call
// took was dropped again.
TEST_F(Calls, TheObjectIsHeldWhileItsRoutineRuns) {
    EXPECT_EQ(host().refCount(counter_), 1);
    host().call(counter_, "Ping");
    EXPECT_EQ(host().refCount(counter_), 1) << "given back after the call";
}

TEST_F(Calls, MisuseIsRefusedBeforeAnythingIsCalled) {
    HostRef picture = host().newPicture(1, 1);
    HostRef sprite = host().newInstance("Sprite");
    HostRef dead = host().newInstance("Sprite");
    // Only the reference value is kept, to stand for a dead object both as an argument and as the
    // target of a call.
    host().unlock(dead);
    fake::log().clear();
    // A valid picture, used where a reference is wrong and also as the correct last argument of
    // Mix, so that each Mix case fails on its second argument alone.
    const Value pic = Value::object(picture, ValueType::Picture);

    // The attempts are stored and run later by the loop, and they capture the locals by reference,
    // so the sprite and picture are unlocked only after it.
    struct Misuse {
        const char* what;
        std::function<void()> attempt;
    };
    const Misuse cases[] = {
        {"unknown method", [&] { host().call(counter_, "Nope"); }},
        {"too few", [&] { host().call(counter_, "Add"); }},
        {"too many", [&] { host().call(counter_, "Ping", {Value::of(1)}); }},
        {"reference for Integer", [&] { host().call(counter_, "Add", {pic}); }},
        {"Integer for Picture", [&] { host().call(counter_, "Mix", {Value::of(1), Value::of(2), Value::of(3), pic}); }},
        {"Sprite for Picture",
         [&] { host().call(counter_, "Mix", {Value::of(1), Value::object(sprite), Value::of(3), pic}); }},
        {"dead object argument",
         [&] { host().call(counter_, "Mix", {Value::of(1), Value::object(dead, ValueType::Picture), Value::of(3), pic}); }},
        {"unreadable declaration", [&] { host().call(counter_, "Broken", {Value::of(1)}); }},
        {"call on a dead object", [&] { host().call(dead, "Close"); }},
        {"call on a picture", [&] { host().call(picture, "Ping"); }},
        {"unknown property", [&] { host().get(counter_, "Nope"); }},
        {"field outside the instance data", [&] { host().get(counter_, "Outside"); }},
        {"write outside the instance data", [&] { host().set(counter_, "Outside", Value::of(1)); }},
        {"picture for Integer property", [&] { host().set(counter_, "Value", pic); }},
        {"Sprite for Picture property", [&] { host().set(counter_, "Picture", Value::object(sprite)); }},
        {"Integer for Picture property", [&] { host().set(counter_, "Picture", Value::of(0)); }},
    };
    for (const Misuse& m : cases) EXPECT_THROW(m.attempt(), host::CallError) << m.what;
    EXPECT_TRUE(fake::log().empty());
    // The refused writes to Picture must not have touched the field either.
    EXPECT_EQ(data().picture, nullptr);
    EXPECT_EQ(host().refCount(counter_), 1) << "no reference left behind by a refused call";
    host().unlock(sprite);
    host().unlock(picture);
}

}  // namespace
