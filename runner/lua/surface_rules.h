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

// Positions keep the number the script gave: which of an object's two kept numbers
// (Handle::kept) a property reads and writes (0 for X, ScreenX, ScrollX; 1 for Y, ScreenY,
// ScrollY), or -1; and the plain field whose whole pixel the kept number stands beside
// (X for ScreenX: a sprite's ScreenX is its X less the view's whole-pixel scroll).
int keptIndex(const std::string& property);
const char* keptField(const std::string& property);

// The method that puts a sprite on a surface again after its Close, and the one that
// closes an object.
inline constexpr const char* kAttachMethod = "Attach";
inline constexpr const char* kCloseMethod = "Close";

// spritehost's own field of a surface: which group pairs raise Collision.
inline constexpr const char* kCollisionPairsField = "CollisionPairs";
// The sprite property that CollisionPairs reads.
inline constexpr const char* kGroupProperty = "Group";

// A line of the API listing about what spritehost adds to a member of a registered type,
// or "".
const char* memberNote(const std::string& type, const std::string& member);

// Whether writes of the property are checked by checkProperty.
bool hasRule(const std::string& property);
// ScriptError naming the allowed values when value, written to the property of the
// control, would not be taken as given.
void checkProperty(host::Host& host, HostRef control, const host::TypeInfo& type, const host::PropertyInfo& property,
                   int32_t value);

}  // namespace runner
