// A small module played by the tests: records of its own types, with routines that log
// what reaches them, registered through the host's resolver as a module would. It shows
// that the host reads records generically (no knowledge of the real module's types).
//
//   class Sprite   (4 bytes)   constructor only
//   class Counter  (CounterData) properties Value, Flag, Picture, Doubled (+ two bad ones),
//                  methods Ping, Add, Mix, Spawn, Broken
//   control Gauge  (GaugeData) slots 0, 2, 9, 10; events Tick, Hit, Draw; method Fire
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace fake {

struct CounterData {
    int32_t value;
    uint8_t flag;
    uint8_t after;  // a neighbour of flag: a Boolean write must leave it alone
    uint8_t pad[2];
    HostRef picture;
};

struct GaugeData {
    int32_t fired;
    int32_t reserved;
    HostRef self;
};

// What the routines saw, in order ("Counter.ctor", "Gauge.open", "Add 5", ...).
std::vector<std::string>& log();

// Announces version 5 and registers Sprite, Counter and Gauge with the current host, as
// a module's entry would.
void registerAll();

// A service of the current host, typed.
template <class Fn>
Fn service(const char* name) {
    return reinterpret_cast<Fn>(host::Host::resolver()(name));
}

// A host with no module loaded and the fake types registered.
host::HostOptions noModule();

const ClassDefinition& counterRecord();
const ControlDefinition& gaugeRecord();

// The values the Gauge's method "Fire" raises its events with.
constexpr int32_t kHitNumber = -77;
constexpr int32_t kDrawX = 12, kDrawY = -34;

// What Fire passes as Hit's sprite and Draw's picture: set by the test before Fire.
extern HostRef gHitSprite;
extern HostRef gDrawPicture;

}  // namespace fake
