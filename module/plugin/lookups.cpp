// The instance data and event handlers that routines look up, through the registered definitions.
#include "module/plugin/lookups.h"

#include <cassert>

#include "module/plugin/services.h"

namespace {

// Finds instance data by adding a definition's instanceOffset to the object's address, and event
// handlers by giving the host the event's token. Both go through two pointers set by
// useDefinitions, which must run before any lookup of a non-null object or an event.
const ClassDefinition* gSpriteDefinition = nullptr;
const ControlDefinition* gSurfaceDefinition = nullptr;

}  // namespace

void useDefinitions(const ClassDefinition* sprite, const ControlDefinition* surface) {
    gSpriteDefinition = sprite;
    gSurfaceDefinition = surface;
}

int32_t surfaceEventToken(SurfaceEvent event) {
    // The enum value is the index into the event records, so both must keep the same order.
    assert(gSurfaceDefinition != nullptr && event < gSurfaceDefinition->eventCount);
    return gSurfaceDefinition->events[event].eventToken;
}

void* surfaceEventHandler(HostRef control, SurfaceEvent event) {
    return svc::eventInstance(control, surfaceEventToken(event));
}

SpriteState* spriteStateOf(HostRef object) {
    if (object == nullptr) return nullptr;
    return reinterpret_cast<SpriteState*>(reinterpret_cast<char*>(object) + gSpriteDefinition->instanceOffset);
}

SurfaceState* surfaceStateOf(HostRef object) {
    if (object == nullptr) return nullptr;
    return reinterpret_cast<SurfaceState*>(reinterpret_cast<char*>(object) + gSurfaceDefinition->instanceOffset);
}
