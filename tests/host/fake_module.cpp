// The fake module's records, routines and registration, and the log its routines write.
#include "tests/host/fake_module.h"

#include <cstddef>

namespace fake {

// The routines play a module's part: they log what reaches them and work on instance data found
// through the offset in their type's definition. registerAll fills the definitions and hands them
// to the current host, which supplies the offsets and event tokens, so no routine that uses them
// may run earlier. Control also flows back, as fire asks the host for event functions and calls
// those it gets. The definitions, tables and log are shared by all tests in the process.
HostRef gHitSprite = nullptr;
HostRef gDrawPicture = nullptr;

std::vector<std::string>& log() {
    // Built on first use, so it is ready whenever a routine logs. It outlives a single host, hence
    // the clearing between tests.
    static std::vector<std::string> gEntries;
    return gEntries;
}

namespace {

using LockFn = void(MIRQ_CDECL*)(HostRef);

ClassDefinition gSprite{};
ClassDefinition gCounter{};
ControlDefinition gGauge{};

// The offset is read anew on each use, so it follows the latest registration. The object must be a
// Counter, as nothing here checks it.
CounterData* counter(HostRef object) {
    return reinterpret_cast<CounterData*>(reinterpret_cast<char*>(object) + gCounter.instanceOffset);
}
GaugeData* gauge(HostRef object) {
    return reinterpret_cast<GaugeData*>(reinterpret_cast<char*>(object) + gGauge.instanceOffset);
}

void MIRQ_CDECL spriteConstruct(HostRef) { log().push_back("Sprite.ctor"); }

void MIRQ_CDECL counterConstruct(HostRef object) {
    log().push_back("Counter.ctor");
    // The starting value that Add counts from: the first Add of 5 returns 105.
    counter(object)->value = 100;
}

void MIRQ_CDECL setPicture(HostRef object, int32_t param, HostRef picture) {
    log().push_back("setPicture " + std::to_string(param));
    // The new picture is locked before the old one is released. If both are the same object, the
    // opposite order could drop its last reference. On the first set the old one is null.
    service<LockFn>("MIRQLockObject")(picture);
    service<LockFn>("MIRQUnlockObject")(counter(object)->picture);
    counter(object)->picture = picture;
}

int32_t MIRQ_CDECL getDoubled(HostRef object, int32_t param) {
    log().push_back("getDoubled " + std::to_string(param));
    return counter(object)->value * 2;
}

void MIRQ_CDECL setDoubled(HostRef object, int32_t param, int32_t value) {
    log().push_back("setDoubled " + std::to_string(param) + " " + std::to_string(value));
    // Integer division drops the remainder: setting 101 stores 50, which then reads back as 100.
    counter(object)->value = value / 2;
}

void MIRQ_CDECL ping(HostRef) { log().push_back("Ping"); }

int32_t MIRQ_CDECL add(HostRef object, int32_t n) {
    log().push_back("Add " + std::to_string(n));
    // The sum is stored as well as returned, so calls accumulate: 100, then 105, then 110 for two
    // Adds of 5.
    return counter(object)->value += n;
}

uint8_t MIRQ_CDECL mix(HostRef object, int32_t a, HostRef p, int32_t b, HostRef q) {
    log().push_back("Mix " + std::to_string(a) + " " + std::to_string(b));
    // The references are only compared with null, never followed. The result is one byte, the
    // width of a Boolean.
    return p != nullptr && q == nullptr && a == -b ? 1 : 0;
}

HostRef MIRQ_CDECL spawn(HostRef) {
    log().push_back("Spawn");
    using NewFn = HostRef(MIRQ_CDECL*)(const char*);
    // The new instance is returned without an extra lock or unlock, so the reference it was made
    // with passes to the caller.
    return service<NewFn>("PluginNewInstance")("Sprite");
}

// Float is not a known type name, so the host refuses the declaration. The entry would betray a
// call made in spite of that.
void MIRQ_CDECL broken(HostRef, int32_t) { log().push_back("Broken"); }

void MIRQ_CDECL gaugeConstruct(HostRef object) {
    log().push_back("Gauge.construct");
    gauge(object)->self = object;
}
void MIRQ_CDECL gaugePaint(HostRef) { log().push_back("Gauge.paint"); }
void MIRQ_CDECL gaugeOpen(HostRef) { log().push_back("Gauge.open"); }
void MIRQ_CDECL gaugeClose(HostRef) { log().push_back("Gauge.close"); }

// fire and the tests pick events by position, so the order here must stay Tick, Hit, Draw.
EventRecord gGaugeEvents[] = {
    {"Tick()", 0},
    {"Hit(a as Sprite, n As Integer)", 0},
    {"Draw(g as Graphics, x as Integer, y as Integer, p as Picture)", 0},
};

// Raises each event that has a handler, with the signature its declaration gives, then
// touches its own instance data (a handler may have closed the control meanwhile).
void MIRQ_CDECL fire(HostRef control) {
    using EventFn = void*(MIRQ_CDECL*)(HostRef, int32_t);
    auto eventInstance = service<EventFn>("GetEventInstance");
    // A null answer means no handler, and the event is skipped. The cast must repeat the declared
    // parameters after the control, since the compiler cannot check it against the text.
    if (auto tick = reinterpret_cast<void(MIRQ_CDECL*)(HostRef)>(eventInstance(control, gGaugeEvents[0].eventToken))) {
        tick(control);
    }
    if (auto hit = reinterpret_cast<void(MIRQ_CDECL*)(HostRef, HostRef, int32_t)>(
            eventInstance(control, gGaugeEvents[1].eventToken))) {
        hit(control, gHitSprite, kHitNumber);
    }
    if (auto draw = reinterpret_cast<void(MIRQ_CDECL*)(HostRef, HostRef, int32_t, int32_t, HostRef)>(
            eventInstance(control, gGaugeEvents[2].eventToken))) {
        using GraphicsFn = HostRef(MIRQ_CDECL*)(HostRef);
        // The graphics is requested only when Draw has a handler, and the unlock after the call
        // gives it back; the handler merely borrows it.
        HostRef g = service<GraphicsFn>("MIRQGetControlGraphics")(control);
        draw(control, g, kDrawX, kDrawY, gDrawPicture);
        service<LockFn>("MIRQUnlockObject")(g);
    }
    ++gauge(control)->fired;
    log().push_back("Fire done");
}

// Defined above the property table because initialisation within a file runs in order of
// definition, and the table copies this value.
void* const kDirect = directAccessMarker();

// The number before the closing braces is a field offset for direct access and a plain parameter
// for routines, such as Doubled's 7. Picture mixes both: it is read directly and set by routine,
// so setPicture receives the field's offset as its param. Ratio has an unknown type, and Outside
// lies at 1000, far beyond CounterData.
PropertyRecord gCounterProperties[] = {
    {nullptr, "Value", "Integer", 0, kDirect, kDirect, int32_t(offsetof(CounterData, value)), {}},
    {"Looks", "Flag", "Boolean", 2, kDirect, kDirect, int32_t(offsetof(CounterData, flag)), {}},
    {nullptr, "Picture", "Picture", 0, kDirect, routineWord(&setPicture), int32_t(offsetof(CounterData, picture)), {}},
    {nullptr, "Doubled", "Integer", 0, routineWord(&getDoubled), routineWord(&setDoubled), 7, {}},
    {nullptr, "Ratio", "Float", 0, kDirect, kDirect, 0, {}},
    {nullptr, "Outside", "Integer", 0, kDirect, kDirect, 1000, {}},
};

// The host shapes the call from the text, so an edited declaration needs the same change in its
// routine, whose first parameter is the object.
MethodRecord gCounterMethods[] = {
    {routineWord(&ping), 0, "Ping"},
    {routineWord(&add), 0, "Add(n as Integer) As Integer"},
    {routineWord(&mix), 0, "Mix(a as Integer, p as Picture, b as Integer, q as Picture) as Boolean"},
    {routineWord(&spawn), 0, "Spawn() as Sprite"},
    {routineWord(&broken), 0, "Broken(x as Float)"},
};

MethodRecord gGaugeMethods[] = {
    {routineWord(&fire), 0, "Fire"},
};

BehaviourRecord makeBehaviour() {
    // Slots not set below stay null.
    BehaviourRecord b{};
    b.slots[kBehaviourConstruct] = &gaugeConstruct;
    b.slots[kBehaviourPaint] = &gaugePaint;
    b.slots[kBehaviourOpen] = &gaugeOpen;
    b.slots[kBehaviourClose] = &gaugeClose;
    return b;
}
const BehaviourRecord kGaugeBehaviour = makeBehaviour();

}  // namespace

void registerAll() {
    // Starting from an empty definition discards the instance offset that an earlier host left in
    // it. The event tokens are reset further down for the same reason.
    gSprite = ClassDefinition{};
    gSprite.version = 5;
    gSprite.name = "Sprite";
    gSprite.dataSize = 4;
    gSprite.constructor = &spriteConstruct;

    gCounter = ClassDefinition{};
    gCounter.version = 5;
    gCounter.name = "Counter";
    gCounter.dataSize = sizeof(CounterData);
    gCounter.constructor = &counterConstruct;
    gCounter.properties = gCounterProperties;
    // The counts are written by hand and must match the tables: six properties and five methods
    // here, one method and three events for the Gauge.
    gCounter.propertyCount = 6;
    gCounter.methods = gCounterMethods;
    gCounter.methodCount = 5;

    gGauge = ControlDefinition{};
    gGauge.version = 5;
    gGauge.name = "Gauge";
    gGauge.dataSize = sizeof(GaugeData);
    gGauge.defaultWidth = 40;
    gGauge.defaultHeight = 30;
    gGauge.methods = gGaugeMethods;
    gGauge.methodCount = 1;
    for (EventRecord& e : gGaugeEvents) e.eventToken = 0;
    gGauge.events = gGaugeEvents;
    gGauge.eventCount = 3;
    gGauge.behaviour = &kGaugeBehaviour;

    // Services are resolved through the current host, so one must exist before this function is
    // called.
    service<void(MIRQ_CDECL*)(int32_t)>("RegisterPluginVersion")(5);
    auto registerClass = service<void(MIRQ_CDECL*)(ClassDefinition*)>("PluginRegisterClass");
    registerClass(&gSprite);
    registerClass(&gCounter);
    service<void(MIRQ_CDECL*)(ControlDefinition*)>("PluginRegisterControl")(&gGauge);
    log().clear();
}

host::HostOptions noModule() {
    host::HostOptions options;
    // This only switches module loading off. The fake types arrive when registerAll runs after the
    // host is built.
    options.loadModule = false;
    return options;
}

const ClassDefinition& counterRecord() { return gCounter; }
const ControlDefinition& gaugeRecord() { return gGauge; }

}  // namespace fake
