// Event handlers: GetEventInstance answers only for installed handlers.
//
// It answers with a function of the event's own signature that forwards the arguments to
// the handler.
#include <stdexcept>

#include "tests/host/host_fixture.h"

namespace {

using host::Value;
using host::ValueType;

using EventInstanceFn = void*(MIRQ_CDECL*)(HostRef, int32_t);

// Each test has a window with one Gauge opened without handlers. Tests install handlers through
// host(), then either ask for an event's function as the module would, or call Fire, which makes
// the fake raise its events from inside a running routine.
class Events : public FakeModuleTest {
protected:
    void SetUp() override {
        FakeModuleTest::SetUp();
        window_ = &host().newWindow(100, 80);
        gauge_ = host().addControl(*window_, "Gauge", 0, 0, 40, 30);
        fake::log().clear();
    }
    // Events are picked by their place in the Gauge's list, where 0 is Tick; the token found there
    // is what GetEventInstance expects.
    int32_t token(int event) const { return host_->type("Gauge")->events[event].token; }
    // Goes through the service the module itself uses, so a null here is what the module would
    // see.
    void* instance(HostRef control, int32_t t) { return fake::service<EventInstanceFn>("GetEventInstance")(control, t); }

    host::Window* window_ = nullptr;
    HostRef gauge_ = nullptr;
};

// A lookup counts whether or not it is answered. Tick is asked for once in the loop, once with its
// handler installed and once after clearing, which makes 3; asking for token(1) adds nothing to
// it.
TEST_F(Events, NoHandlerNoInstance) {
    for (int e = 0; e < 3; ++e) EXPECT_EQ(instance(gauge_, token(e)), nullptr);
    EXPECT_EQ(host().eventLookups("Tick"), 1);
    host().setHandler(gauge_, "Tick", [](HostRef, const std::vector<Value>&) {});
    EXPECT_NE(instance(gauge_, token(0)), nullptr);
    EXPECT_EQ(instance(gauge_, token(1)), nullptr) << "only the event handled";
    host().clearHandler(gauge_, "Tick");
    EXPECT_EQ(instance(gauge_, token(0)), nullptr);
    EXPECT_EQ(host().eventLookups("Tick"), 3);
}

// Both controls are Gauges and share their tokens, so the same token must give null for one and a
// function for the other: the answer depends on the control as well as the event.
TEST_F(Events, HandlersBelongToOneControl) {
    HostRef other = host().addControl(*window_, "Gauge", 50, 0, 40, 30);
    host().setHandler(other, "Tick", [](HostRef, const std::vector<Value>&) {});
    EXPECT_EQ(instance(gauge_, token(0)), nullptr);
    EXPECT_NE(instance(other, token(0)), nullptr);
    // Wrong tokens, nil and non-controls are answered with null.
    EXPECT_EQ(instance(other, 0), nullptr);
    // One past the token of the last event asked about, which belongs to no event of the Gauge.
    EXPECT_EQ(instance(other, token(2) + 1), nullptr);
    EXPECT_EQ(instance(nullptr, token(0)), nullptr);
    // Alive, but not a control, so a valid token still finds nothing.
    HostRef picture = host().newPicture(1, 1);
    EXPECT_EQ(instance(picture, token(0)), nullptr);
    host().unlock(picture);
}

TEST_F(Events, TheModuleCallsWithTheDeclaredSignatureAndTheHandlerGetsTypedValues) {
    HostRef sprite = host().newInstance("Sprite");
    HostRef picture = host().newPicture(3, 3);
    // What the fake passes along when Fire raises Hit and Draw; the test holds both references
    // until its end.
    fake::gHitSprite = sprite;
    fake::gDrawPicture = picture;
    std::vector<std::string> seen;
    // Copies, so the values can be checked after Fire returns. They do not keep their objects
    // alive: the Graphics reference is dead by then.
    std::vector<Value> hitArgs, drawArgs;
    host().setHandler(gauge_, "Tick", [&](HostRef c, const std::vector<Value>& args) {
        EXPECT_EQ(c, gauge_);
        EXPECT_TRUE(args.empty());
        seen.push_back("Tick");
    });
    host().setHandler(gauge_, "Hit", [&](HostRef c, const std::vector<Value>& args) {
        EXPECT_EQ(c, gauge_);
        hitArgs = args;
        seen.push_back("Hit");
    });
    host().setHandler(gauge_, "Draw", [&](HostRef c, const std::vector<Value>& args) {
        drawArgs = args;
        seen.push_back("Draw");
        // A failed ASSERT leaves only this lambda, not the test, which is why the size is asserted
        // again below before drawArgs is indexed.
        ASSERT_EQ(args.size(), 4u);
        // The graphics can only be examined in here, while the module still holds them; their DC
        // must be the window's own.
        EXPECT_EQ(host().kind(args[0].ref), host::ObjectKind::Graphics);
        EXPECT_EQ(fake::service<HDC(MIRQ_CDECL*)(HostRef)>("MIRQGraphicsDC")(args[0].ref), window_->dc());
    });
    host().call(gauge_, "Fire");
    EXPECT_EQ(seen, (std::vector<std::string>{"Tick", "Hit", "Draw"}));
    ASSERT_EQ(hitArgs.size(), 2u);
    EXPECT_EQ(hitArgs[0].type, ValueType::Sprite);
    EXPECT_EQ(hitArgs[0].ref, sprite);
    EXPECT_EQ(hitArgs[1].type, ValueType::Integer);
    EXPECT_EQ(hitArgs[1].integer, fake::kHitNumber);
    ASSERT_EQ(drawArgs.size(), 4u);
    EXPECT_EQ(drawArgs[0].type, ValueType::Graphics);
    EXPECT_EQ(drawArgs[1].integer, fake::kDrawX);
    EXPECT_EQ(drawArgs[2].integer, fake::kDrawY);
    EXPECT_EQ(drawArgs[3].type, ValueType::Picture);
    EXPECT_EQ(drawArgs[3].ref, picture);
    EXPECT_FALSE(host().alive(drawArgs[0].ref)) << "the module gave its graphics back";
    EXPECT_EQ(host().moduleLockBalance(), 0) << "the graphics it was handed, given back";
    host().unlock(sprite);
    host().unlock(picture);
}

// A module that keeps an event's function and calls it while another host is current (one
// without that event) or when no host is left reaches no handler, and nothing breaks.
TEST_F(Events, AnEventRaisedOutsideItsHostReachesNoHandler) {
    int calls = 0;
    host().setHandler(gauge_, "Tick", [&](HostRef, const std::vector<Value>&) { ++calls; });
    // Fetched while the handler is installed and then kept, as a module might. Tick carries no
    // arguments besides its control, hence the signature.
    const auto tick = reinterpret_cast<void(MIRQ_CDECL*)(HostRef)>(instance(gauge_, token(0)));
    ASSERT_NE(tick, nullptr);
    tick(gauge_);
    EXPECT_EQ(calls, 1);
    {
        host::Host other(fake::noModule());  // current now, with no events registered
        tick(gauge_);
    }
    EXPECT_EQ(calls, 1);
    // With the host gone, gauge_ is only a stale value handed to the function, and the count must
    // stay at 1.
    host_.reset();
    tick(gauge_);
    EXPECT_EQ(calls, 1);
}

// The exception is stopped before it reaches the module's frames and kept as text, event name
// first: "Tick: boom". Taking the errors also empties the list, so a second take finds none.
TEST_F(Events, AHandlerThatThrowsDoesNotUnwindThroughTheModule) {
    host().setHandler(gauge_, "Tick", [](HostRef, const std::vector<Value>&) { throw std::runtime_error("boom"); });
    host().call(gauge_, "Fire");
    EXPECT_EQ(fake::log().back(), "Fire done") << "the module's routine ran to its end";
    const auto errors = host().takeHandlerErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Tick: boom");
    EXPECT_TRUE(host().takeHandlerErrors().empty());
}

// The close happens at once, inside the handler, so "Gauge.close" is logged before "Fire done".
// The memory must outlast it, because Fire still writes to its instance data, and is freed only
// when the call returns.
TEST_F(Events, AHandlerThatClosesItsControlLeavesTheRunningRoutineItsMemory) {
    host().setHandler(gauge_, "Tick", [&](HostRef c, const std::vector<Value>&) { host().closeControl(c); });
    host().call(gauge_, "Fire");  // writes its instance data after the handler returned
    EXPECT_EQ(fake::log(), (std::vector<std::string>{"Gauge.close", "Fire done"}));
    EXPECT_FALSE(host().alive(gauge_)) << "freed once the call returned";
    EXPECT_EQ(host().doubleUnlocks(), 0);
}

// Three separate refusals: an event the Gauge does not have, a live object that is not a control,
// and null.
TEST_F(Events, MisuseOfHandlersIsRefused) {
    auto noop = [](HostRef, const std::vector<Value>&) {};
    EXPECT_THROW(host().setHandler(gauge_, "Nope", noop), host::CallError);
    HostRef counter = host().newInstance("Counter");
    EXPECT_THROW(host().setHandler(counter, "Tick", noop), host::CallError);
    EXPECT_THROW(host().setHandler(nullptr, "Tick", noop), host::CallError);
    host().unlock(counter);
}

}  // namespace
