// What spritehost checks before it hands a control's place, size or depth to the module,
// which would clamp, wrap or ignore what it cannot use; and the settings a control that
// spritehost places starts with.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/host.h"

namespace runner {

// A setting a control placed by spritehost starts with, where the module's own default
// (what a host sees) suits a first scene less well.
struct PlacedDefault {
    const char* property;
    int32_t value;
};
std::span<const PlacedDefault> placedDefaults();

// A control's place on its window, in window pixels.
struct Placement {
    int32_t left = 0, top = 0, width = 0, height = 0;
};

// The property that holds a control's depth, and the depth a control placed by spritehost
// starts with.
inline constexpr const char* kDepthProperty = "Depth";
int32_t placedDepth();

// ScriptError naming the allowed values when a control placed so, at this depth, would
// not be drawn as asked; what names the call ("window:SpriteSurface").
void checkPlacement(const Placement& place, int32_t depth, const std::string& what);

// Whether writes of the property are checked by checkProperty.
bool hasRule(const std::string& property);
// ScriptError naming the allowed values when value, written to the property of the
// control, would not be taken as given.
void checkProperty(host::Host& host, HostRef control, const host::TypeInfo& type, const host::PropertyInfo& property,
                   int32_t value);

}  // namespace runner
