// The functions GetEventInstance hands the module: one per (event, parameter shape),
// each with the event's exact C signature (the control, then int32_t for Integer and
// HostRef for Sprite, Graphics and Picture), forwarding to deliverEvent.
#pragma once

#include <cstdint>
#include <vector>

#include "host/call_dispatch.h"

namespace host {

constexpr int kMaxEvents = 16;          // events of all types together
constexpr int kMaxEventParameters = 4;

// The trampoline of event `index` with these parameter kinds; null beyond the limits.
void* eventTrampoline(int index, const std::vector<ArgKind>& parameters);

// Where every trampoline lands (events.cpp): the arguments as the module passed them.
void deliverEvent(int index, HostRef control, const ArgSlot* args, int count);

}  // namespace host
