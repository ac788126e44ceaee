// Reading the module's registration records into TypeInfo, generically.
//
// Property type names, direct-access markers, declaration texts. The host writes instanceOffset into
// each definition and an event token into each EventRecord.
#include <string>

#include "host/event_trampolines.h"
#include "host/host_impl.h"

namespace host {
namespace {

// Turns the class and control definitions of the module into TypeInfo entries. registerClass and
// registerControl share readProperties and readMethods; what is wrong with a record is added to
// problems and reading goes on, so one bad record does not hide the next. types, classRecords and
// controlRecords grow together, so one index serves all three. Events are also numbered across all
// controls, and that number gives the token written back to the module.
std::string text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// The bytes a direct field takes up in the instance data, for the range check in readProperties.
// Whatever is neither Integer nor Boolean is measured as a reference.
int32_t widthOf(ValueType type) {
    switch (type) {
        case ValueType::Integer: return 4;
        case ValueType::Boolean: return 1;
        default: return static_cast<int32_t>(sizeof(HostRef));
    }
}

// A count from a record, read defensively.
int32_t countOf(int32_t count, const void* table) { return table == nullptr || count < 0 ? 0 : count; }

// Appends one PropertyInfo per record, also for records with problems, so positions in out match
// the module's table.
void readProperties(const std::string& typeName, int32_t dataSize, const PropertyRecord* records, int32_t count,
                    std::vector<PropertyInfo>& out, std::vector<std::string>& problems) {
    for (int32_t i = 0; i < countOf(count, records); ++i) {
        const PropertyRecord& r = records[i];
        PropertyInfo p;
        p.name = text(r.name);
        p.group = text(r.group);
        p.type = parseTypeName(text(r.type));
        p.flags = r.flags;
        p.directGet = isDirectAccess(r.getter);
        p.directSet = isDirectAccess(r.setter);
        // A direct-access marker is not a routine that can be called, so the pointer is left null
        // and the flag tells the two cases apart; param is then the byte offset of the field.
        p.getter = p.directGet ? nullptr : r.getter;
        p.setter = p.directSet ? nullptr : r.setter;
        p.param = r.param;
        const std::string where = typeName + "." + p.name;
        if (p.name.empty()) problems.push_back(typeName + ": property " + std::to_string(i) + " has no name");
        if (p.type != ValueType::Integer && p.type != ValueType::Boolean && p.type != ValueType::Picture) {
            problems.push_back(where + ": unknown property type \"" + text(r.type) + "\"");
        }
        // The width is subtracted from dataSize, not added to param, so a huge param cannot
        // overflow. With 12 bytes of data an Integer may start at 0 to 8; with 2 bytes the limit
        // is -2 and no offset passes.
        if ((p.directGet || p.directSet) &&
            (p.param < 0 || p.param > dataSize - widthOf(p.type))) {
            problems.push_back(where + ": direct field at byte " + std::to_string(p.param) +
                               " lies outside the " + std::to_string(dataSize) + " bytes of instance data");
        }
        out.push_back(p);
    }
}

// Unreadable declarations are kept in out too, with parsed false, so a method's position still
// matches its record.
void readMethods(const std::string& typeName, const MethodRecord* records, int32_t count,
                 std::vector<MethodInfo>& out, std::vector<std::string>& problems) {
    for (int32_t i = 0; i < countOf(count, records); ++i) {
        MethodInfo m;
        m.declaration = text(records[i].declaration);
        m.routine = records[i].routine;
        m.parsed = parseDeclaration(m.declaration, m.name, m.parameters, m.result);
        if (!m.parsed) {
            problems.push_back(typeName + ": unreadable method declaration \"" + m.declaration + "\"");
        } else if (m.parameters.size() > static_cast<size_t>(kMaxCallArguments)) {
            problems.push_back(typeName + "." + m.name + ": more than " + std::to_string(kMaxCallArguments) +
                               " parameters");
            // The declaration could be read, but its call would not fit the argument limit, so it
            // is marked like an unreadable one.
            m.parsed = false;
        }
        out.push_back(m);
    }
}

}  // namespace

void Host::Impl::registerClass(ClassDefinition* d) {
    if (d == nullptr) return;
    TypeInfo t;
    t.name = text(d->name);
    t.isControl = false;
    t.version = d->version;
    // A negative size becomes 0, since allocate casts it to size_t, where it would turn huge. Any
    // direct property of such a type is then reported as out of range.
    t.dataSize = d->dataSize < 0 ? 0 : d->dataSize;
    if (d->dataSize < 0) problems.push_back(t.name + ": negative dataSize");
    // Tells the module where instance data begins, counted from the object reference; dataOf adds
    // the same offset.
    d->instanceOffset = kInstanceOffset;
    t.instanceOffset = kInstanceOffset;
    t.constructor = d->constructor;
    readProperties(t.name, t.dataSize, d->properties, d->propertyCount, t.properties, problems);
    readMethods(t.name, d->methods, d->methodCount, t.methods, problems);
    // Taken before the push, so it equals the index the type is about to get.
    t.registrationOrder = static_cast<int>(types.size());
    types.push_back(std::move(t));
    classRecords.push_back(d);
    // The empty entry keeps controlRecords in step with types; registerControl does the same for
    // classRecords.
    controlRecords.push_back(nullptr);
}

void Host::Impl::registerControl(ControlDefinition* d) {
    if (d == nullptr) return;
    TypeInfo t;
    t.name = text(d->name);
    t.isControl = true;
    t.version = d->version;
    t.dataSize = d->dataSize < 0 ? 0 : d->dataSize;
    if (d->dataSize < 0) problems.push_back(t.name + ": negative dataSize");
    d->instanceOffset = kInstanceOffset;
    t.instanceOffset = kInstanceOffset;
    // The table has its full length even without a behaviour record, so callers can index a slot
    // and need only test it for null.
    t.behaviour.assign(kBehaviourSlots, nullptr);
    if (d->behaviour != nullptr) {
        for (int i = 0; i < kBehaviourSlots; ++i) t.behaviour[i] = d->behaviour->slots[i];
    }
    t.constructor = t.behaviour[kBehaviourConstruct];
    t.defaultWidth = d->defaultWidth;
    t.defaultHeight = d->defaultHeight;
    t.toolbarPicture = d->toolbarPicture;
    t.toolbarDownPicture = d->toolbarDownPicture;
    readProperties(t.name, t.dataSize, d->properties, d->propertyCount, t.properties, problems);
    readMethods(t.name, d->methods, d->methodCount, t.methods, problems);

    // The type is pushed only after its events are read, so its coming index is fixed here for the
    // event entries.
    const int typeIndex = static_cast<int>(types.size());
    for (int32_t i = 0; i < countOf(d->eventCount, d->events); ++i) {
        EventRecord& r = d->events[i];
        EventInfo e;
        e.declaration = text(r.declaration);
        ValueType result = ValueType::None;
        e.parsed = parseDeclaration(e.declaration, e.name, e.parameters, result);
        // The index runs on across controls: with 5 events registered before, the next gets index
        // 5 and token kFirstEventToken + 5, whichever control declares it.
        e.index = static_cast<int>(events.size());
        e.token = kFirstEventToken + e.index;
        r.eventToken = e.token;
        if (!e.parsed) {
            problems.push_back(t.name + ": unreadable event declaration \"" + e.declaration + "\"");
        } else if (result != ValueType::None) {
            problems.push_back(t.name + "." + e.name + ": an event has no result");
        } else if (e.index >= kMaxEvents || e.parameters.size() > static_cast<size_t>(kMaxEventParameters)) {
            // e.index counts the events of the whole host, so a control with few events can pass
            // the limit when others came before it.
            problems.push_back(t.name + "." + e.name + ": beyond the host's " + std::to_string(kMaxEvents) +
                               " events of up to " + std::to_string(kMaxEventParameters) + " parameters");
            e.parsed = false;
        }
        // Pushed for failed events as well, otherwise later tokens would no longer match their
        // place in events. The pair leads from a token's index to the type and the event's
        // position in it.
        events.push_back({typeIndex, static_cast<int>(t.events.size())});
        t.events.push_back(e);
    }
    t.registrationOrder = typeIndex;
    types.push_back(std::move(t));
    classRecords.push_back(nullptr);
    controlRecords.push_back(d);
}

}  // namespace host
