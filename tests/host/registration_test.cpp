// What the host reads from registration records, and what it writes into them.
#include <set>

#include "tests/host/host_fixture.h"

namespace {

using host::ValueType;

// Compares what the host holds after loading the fake module with the records that module
// registered. The path runs from records to parsed types, properties, methods and events, and back
// again where the host writes event tokens into the record. Entries it cannot read stay listed and
// are also reported as problems. The later tests cover the resolver, which hands out services by
// exact name and counts lookups, and the runtime flag; the last test builds a host of its own
// without a module.
class Registration : public FakeModuleTest {};

TEST_F(Registration, TypesComeInRegistrationOrderWithTheirShapes) {
    EXPECT_EQ(host().announcedVersion(), 5);
    const auto& types = host().types();
    // Asserted, not just expected, because the loop and types[2] below index into the list.
    ASSERT_EQ(types.size(), 3u);
    const char* names[] = {"Sprite", "Counter", "Gauge"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(types[i].name, names[i]);
        EXPECT_EQ(types[i].registrationOrder, i);
        EXPECT_EQ(types[i].isControl, i == 2);
    }
    const host::TypeInfo& gauge = types[2];
    EXPECT_EQ(gauge.dataSize, static_cast<int32_t>(sizeof(fake::GaugeData)));
    EXPECT_EQ(gauge.defaultWidth, 40);
    EXPECT_EQ(gauge.defaultHeight, 30);
    ASSERT_EQ(gauge.behaviour.size(), size_t{kBehaviourSlots});
    // The constructor is not a separate registration: it is the routine found in the construct
    // slot of the behaviour table.
    EXPECT_EQ(gauge.constructor, gauge.behaviour[kBehaviourConstruct]);
    for (int slot = 0; slot < kBehaviourSlots; ++slot) {
        // These four slots are the ones the fake control fills; the others must come through as
        // null and not be skipped, so that slot numbers stay valid as indexes.
        const bool filled = slot == 0 || slot == 2 || slot == 9 || slot == 10;
        EXPECT_EQ(gauge.behaviour[slot] != nullptr, filled) << slot;
    }
    EXPECT_EQ(host().classRecord("Counter"), &fake::counterRecord());
    EXPECT_EQ(host().controlRecord("Gauge"), &fake::gaugeRecord());
    // Class and control records are looked up separately, so a control's name finds nothing among
    // the classes.
    EXPECT_EQ(host().classRecord("Gauge"), nullptr);
    EXPECT_EQ(host().type("Nothing"), nullptr);
}

TEST_F(Registration, PropertiesAreReadFromTheirRecords) {
    // The meaning of param depends on the access: for Value, Flag and Picture it is a byte offset
    // into the instance data, while for Doubled, which goes through routines, it is just the
    // registered number 7.
    struct Row {
        const char* name;
        const char* group;
        ValueType type;
        int32_t flags;
        bool directGet, directSet;
        int32_t param;
    };
    // Picture mixes both ways, read directly but set through a routine. Ratio has a type the host
    // does not know and Outside an offset of 1000; both keep their place in the list, so the
    // indexes still match the registration.
    const Row rows[] = {
        {"Value", "", ValueType::Integer, 0, true, true, int32_t(offsetof(fake::CounterData, value))},
        {"Flag", "Looks", ValueType::Boolean, 2, true, true, int32_t(offsetof(fake::CounterData, flag))},
        {"Picture", "", ValueType::Picture, 0, true, false, int32_t(offsetof(fake::CounterData, picture))},
        {"Doubled", "", ValueType::Integer, 0, false, false, 7},
        {"Ratio", "", ValueType::None, 0, true, true, 0},
        {"Outside", "", ValueType::Integer, 0, true, true, 1000},
    };
    const host::TypeInfo* counter = host().type("Counter");
    ASSERT_EQ(counter->properties.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const host::PropertyInfo& p = counter->properties[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(p.name, rows[i].name);
        EXPECT_EQ(p.group, rows[i].group);
        EXPECT_EQ(p.type, rows[i].type);
        EXPECT_EQ(p.flags, rows[i].flags);
        EXPECT_EQ(p.directGet, rows[i].directGet);
        EXPECT_EQ(p.directSet, rows[i].directSet);
        EXPECT_EQ(p.param, rows[i].param);
        // Exactly one way is active for each direction: a routine pointer is present when, and
        // only when, access is not direct.
        EXPECT_EQ(p.getter != nullptr, !rows[i].directGet) << "a routine, never the marker";
        EXPECT_EQ(p.setter != nullptr, !rows[i].directSet);
    }
}

TEST_F(Registration, MethodsAndEventsAreParsedAndEveryEventGetsItsOwnToken) {
    const host::TypeInfo* counter = host().type("Counter");
    const host::MethodInfo* mix = counter->method("Mix");
    ASSERT_NE(mix, nullptr);
    EXPECT_TRUE(mix->parsed);
    EXPECT_EQ(mix->declaration, "Mix(a as Integer, p as Picture, b as Integer, q as Picture) as Boolean");
    ASSERT_EQ(mix->parameters.size(), 4u);
    EXPECT_EQ(mix->parameters[1].type, ValueType::Picture);
    EXPECT_EQ(mix->result, ValueType::Boolean);
    EXPECT_EQ(counter->method("Spawn")->result, ValueType::Sprite);
    EXPECT_EQ(counter->method("Add")->result, ValueType::Integer);
    EXPECT_EQ(counter->method("Ping")->parameters.size(), 0u);
    // Reached by index: a declaration that cannot be parsed keeps its place in the list and is
    // only marked as unparsed.
    EXPECT_FALSE(counter->methods[4].parsed) << "Broken(x as Float)";

    const host::TypeInfo* gauge = host().type("Gauge");
    ASSERT_EQ(gauge->events.size(), 3u);
    const host::EventInfo* draw = gauge->event("Draw");
    ASSERT_NE(draw, nullptr);
    ASSERT_EQ(draw->parameters.size(), 4u);
    EXPECT_EQ(draw->parameters[0].type, ValueType::Graphics);
    EXPECT_EQ(draw->parameters[3].type, ValueType::Picture);
    EXPECT_EQ(gauge->event("Hit")->parameters[0].type, ValueType::Sprite);

    // A set drops duplicates, so a final size of 3 proves the three tokens differ.
    std::set<int32_t> tokens;
    for (int i = 0; i < 3; ++i) {
        const host::EventInfo& e = gauge->events[i];
        EXPECT_TRUE(e.parsed);
        EXPECT_EQ(e.index, i);
        EXPECT_NE(e.token, 0);
        // The module identifies its events by the token in its own record, so that copy has to
        // match the host's.
        EXPECT_EQ(fake::gaugeRecord().events[i].eventToken, e.token) << "written into the record";
        tokens.insert(e.token);
    }
    EXPECT_EQ(tokens.size(), 3u);
}

TEST_F(Registration, ProblemsNameWhatCouldNotBeRead) {
    const auto& problems = host().registrationProblems();
    // The exact count matters as much as the texts: a fourth entry would mean that a valid record
    // had been refused. Problems with properties come before the one with a method.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("Counter.Ratio"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("Counter.Outside"), std::string::npos) << problems[1];
    EXPECT_NE(problems[2].find("Broken(x as Float)"), std::string::npos) << problems[2];
}

TEST_F(Registration, ResolverAnswersEveryServiceAndCountsEachLookup) {
    const char* services[] = {
        "RegisterPluginVersion", "PluginRegisterClass",  "PluginRegisterControl",      "MIRQinRuntime",
        "MIRQLockObject",        "MIRQUnlockObject",     "PluginNewInstance",          "GetEventInstance",
        "GetControlBounds",      "ctlPosSetter",         "MIRQGetControlGraphics",     "MIRQGraphicsDC",
        "newPicture",            "pluginPictureGraphicsGetter", "lockPictureDescription", "unlockPictureDescription",
        "drawPicturePrimitive",
    };
    std::set<void*> addresses;
    for (const char* name : services) {
        // The difference is compared, not a fixed number, so lookups made earlier do not disturb
        // the check.
        const int before = host().lookups(name);
        void* address = host::Host::resolver()(name);
        EXPECT_NE(address, nullptr) << name;
        addresses.insert(address);
        EXPECT_EQ(host().lookups(name), before + 1) << name;
    }
    // The set holds 17 addresses only if no two names share a function.
    EXPECT_EQ(addresses.size(), std::size(services)) << "each name its own service";

    EXPECT_EQ(host::Host::resolver()("NoSuchService"), nullptr);
    EXPECT_EQ(host::Host::resolver()("mirqlockobject"), nullptr) << "names are exact";
    EXPECT_EQ(host::Host::resolver()(nullptr), nullptr);
    // A failed lookup is counted too, which lets a test see that a module asked for something the
    // host does not have.
    EXPECT_EQ(host().lookups("NoSuchService"), 1);

    // The setting can be changed on a running host and takes effect at the next lookup.
    host().setServiceMissing("MIRQLockObject", true);
    EXPECT_EQ(host::Host::resolver()("MIRQLockObject"), nullptr);
    host().setServiceMissing("MIRQLockObject", false);
    EXPECT_NE(host::Host::resolver()("MIRQLockObject"), nullptr);
    // One lookup in the loop, one answered with null while the service was missing and one after
    // it came back make 3.
    EXPECT_EQ(host().lookups("MIRQLockObject"), 3);
}

TEST_F(Registration, RuntimeModeIsWhatTheHostIsToldWithAOneByteAnswer) {
    // Declared with a uint8_t result, so only the low byte is looked at and nothing is assumed
    // about the rest of the return register.
    auto inRuntime = fake::service<uint8_t(MIRQ_CDECL*)()>("MIRQinRuntime");
    EXPECT_EQ(inRuntime(), 1);
    // The pointer fetched before the change must give the new answer, so the mode is read at each
    // call.
    host().setRuntime(false);
    EXPECT_EQ(inRuntime(), 0);
}

// A plain TEST, because the missing services and the runtime mode must be in the options before
// the host is constructed.
TEST(RegistrationOptions, MissingServicesAreAnsweredWithNull) {
    host::HostOptions options = fake::noModule();
    options.missingServices = {"PluginRegisterClass", "newPicture"};
    options.runtime = false;
    host::Host h(options);
    EXPECT_EQ(host::Host::resolver()("PluginRegisterClass"), nullptr);
    EXPECT_EQ(host::Host::resolver()("newPicture"), nullptr);
    // Only the listed names are withheld; other services still resolve.
    EXPECT_NE(host::Host::resolver()("PluginRegisterControl"), nullptr);
    EXPECT_EQ(h.lookups("newPicture"), 1);
    EXPECT_EQ(fake::service<uint8_t(MIRQ_CDECL*)()>("MIRQinRuntime")(), 0);
    EXPECT_FALSE(h.loaded());
    // With no module loaded nobody has announced a version, and -1 stands for that.
    EXPECT_EQ(h.announcedVersion(), -1);
}

}  // namespace
