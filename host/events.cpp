// Event handlers of controls, and the delivery of the events the module raises.
//
// GetEventInstance answers a trampoline only where the script installed a handler, and
// every trampoline lands in deliverEvent.
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "host/event_trampolines.h"
#include "host/host_impl.h"

namespace host {

// Links script handlers to the functions the module calls when it raises an event. setHandler
// stores a handler in the control's map under the event's index, eventInstance turns a token into
// a trampoline if that map has an entry, and deliverEvent uses the same index to find the handler
// and convert the arguments. Exceptions from a handler are collected as text until
// takeHandlerErrors empties the list.
void* Host::Impl::eventInstance(HostRef control, int32_t token) {
    // Widened first, so that a very negative token cannot overflow the subtraction.
    const int64_t index = int64_t{token} - kFirstEventToken;
    if (index < 0 || index >= static_cast<int64_t>(events.size())) return nullptr;
    const EventSlot slot = events[static_cast<size_t>(index)];
    const EventInfo& event = types[slot.typeIndex].events[slot.eventIndex];
    // Counted before the checks below, so lookups answered with null count too.
    ++eventLookups[event.name];
    ControlData* c = controlOf(control);
    if (c == nullptr || find(control)->typeIndex != slot.typeIndex || !event.parsed) return nullptr;
    if (c->handlers.count(event.index) == 0) return nullptr;
    std::vector<ArgKind> kinds;
    for (const Parameter& p : event.parameters) kinds.push_back(argKindOf(p.type));
    // The kinds come from the declaration, so the trampoline has the parameter list the module
    // will call it with.
    return eventTrampoline(event.index, kinds);
}

void deliverEvent(int index, HostRef control, const ArgSlot* args, int count) {
    HostState* s = ServiceTable::current();
    if (s == nullptr || index < 0 || index >= static_cast<int>(s->events.size())) return;
    ControlData* c = s->controlOf(control);
    if (c == nullptr) return;
    auto it = c->handlers.find(index);
    if (it == c->handlers.end()) return;  // cleared since the module asked for it
    const EventHandler handler = it->second;  // a copy: the handler may replace itself
    const EventSlot slot = s->events[index];
    const EventInfo& event = s->types[slot.typeIndex].events[slot.eventIndex];
    const std::string name = event.name;  // the host may be gone when the handler returns
    // The arguments' storage, one per depth of nested events (a handler may raise events
    // of its own), kept from one event to the next: a delivery allocates nothing. A deque,
    // so that a deeper event's storage never moves a shallower one's.
    thread_local std::deque<std::vector<Value>> argumentsByDepth;
    thread_local size_t depth = 0;
    if (argumentsByDepth.size() <= depth) argumentsByDepth.resize(depth + 1);
    std::vector<Value>& values = argumentsByDepth[depth];
    values.clear();
    for (int i = 0; i < count; ++i) {
        const ValueType type = event.parameters[i].type;
        if (args[i].kind == ArgKind::Int32) {
            values.push_back(type == ValueType::Boolean ? Value::boolean(args[i].integer != 0)
                                                        : Value::of(args[i].integer));
        } else {
            values.push_back(Value::object(args[i].ref, type));
        }
    }
    // Nothing may unwind through the module's frames.
    auto failed = [&](const char* what) {
        if (HostState* now = ServiceTable::current()) now->handlerErrors.push_back(name + ": " + what);
    };
    ++depth;
    try {
        handler(control, argumentsByDepth[depth - 1]);
    } catch (const std::exception& e) {
        failed(e.what());
    } catch (...) {
        failed("unknown exception");
    }
    --depth;
}

void Host::setHandler(HostRef control, const std::string& event, EventHandler handler) {
    ControlData* c = impl_->controlOf(control);
    if (c == nullptr) throw CallError("setHandler: not a live control");
    const EventInfo* e = typeOf(control)->event(event);
    if (e == nullptr) throw CallError(typeOf(control)->name + " has no event " + event);
    if (handler) {
        c->handlers[e->index] = std::move(handler);
    } else {
        // An empty handler removes the entry, so eventInstance answers null for this event again.
        c->handlers.erase(e->index);
    }
}

// Throws CallError like setHandler when the control is dead or the event unknown.
void Host::clearHandler(HostRef control, const std::string& event) { setHandler(control, event, nullptr); }

int Host::eventLookups(const std::string& event) const {
    auto it = impl_->eventLookups.find(event);
    return it != impl_->eventLookups.end() ? it->second : 0;
}

std::vector<std::string> Host::takeHandlerErrors() {
    std::vector<std::string> out;
    out.swap(impl_->handlerErrors);
    return out;
}

}  // namespace host
