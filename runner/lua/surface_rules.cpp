// The place, size and depth a surface may have in spritehost, and its starting settings.
//
// Where the limits come from: the host keeps a control's rectangle in four signed 16-bit
// values (edges beyond them wrap); the module ignores a width or height below 1, maps every
// depth to 0, 8, 16 or 32, and makes its background buffer ((W + 63) / 64 + 2) x 64 pixels
// wide (and so high), a size it keeps in 16 bits; the platform refuses a bitmap of more
// than 1 GiB, and the module then draws nothing.
#include "runner/lua/surface_rules.h"

#include "runner/lua/binding.h"

namespace runner {

namespace {

constexpr int32_t kPlacedDepth = 32;
// The module's frame period is FrameSpeed x 100000 / 6000 ms in 32 bits: beyond this the
// product wraps; below 0 every frame is late.
constexpr const char* kFrameSpeedProperty = "FrameSpeed";
constexpr int32_t kLargestFrameSpeed = INT32_MAX / 100000;

constexpr PlacedDefault kPlacedDefaults[] = {{kDepthProperty, kPlacedDepth}, {kFrameSpeedProperty, 1}, {"ClickToStop", 0}};

constexpr int32_t kEdgeMin = -32768, kEdgeMax = 32767;
// The largest side whose background buffer side, (side + 63) / 64 * 64 + 128, fits 16 bits.
constexpr int32_t kLargestSide = 32576;
constexpr int64_t kLargestBitmapBytes = int64_t{1} << 30;
constexpr int32_t kDepths[] = {0, 8, 16, 32};

// The bytes of the background buffer of a width x height surface at this depth (depth 0
// follows the display, which has 32 bits a pixel).
int64_t backgroundBytes(int32_t width, int32_t height, int32_t depth) {
    const int64_t bits = depth == 0 ? 32 : depth;
    const int64_t w = (int64_t{width} + 63) / 64 * 64 + 128, h = (int64_t{height} + 63) / 64 * 64 + 128;
    return (w * bits + 31) / 32 * 4 * h;
}

bool validDepth(int32_t depth) {
    for (int32_t d : kDepths) {
        if (d == depth) return true;
    }
    return false;
}

// The names a message gives the four parts of a place (prefix + name), and what a message
// about the whole place begins with.
struct PlaceNames {
    std::string whole;
    std::string prefix;
    const char* left;
    const char* top;
    const char* width;
    const char* height;
};

void checkSide(int32_t v, const PlaceNames& n, const char* name) {
    if (v < 1 || v > kLargestSide) {
        throw ScriptError(n.prefix + name + " must be 1 to " + std::to_string(kLargestSide) + ", got " + std::to_string(v));
    }
}

void checkEdge(int32_t start, int32_t size, const PlaceNames& n, const char* startName, const char* sizeName) {
    if (start < kEdgeMin || start > kEdgeMax) {
        throw ScriptError(n.prefix + startName + " must be " + std::to_string(kEdgeMin) + " to " + std::to_string(kEdgeMax) +
                          ", got " + std::to_string(start));
    }
    if (int64_t{start} + size > kEdgeMax) {
        throw ScriptError(n.prefix + startName + " + " + sizeName + " must be at most " + std::to_string(kEdgeMax) +
                          " (the host's rectangles are 16-bit), got " + std::to_string(int64_t{start} + size));
    }
}

void checkPlace(const Placement& p, int32_t depth, const PlaceNames& n) {
    checkSide(p.width, n, n.width);
    checkSide(p.height, n, n.height);
    checkEdge(p.left, p.width, n, n.left, n.width);
    checkEdge(p.top, p.height, n, n.top, n.height);
    const int64_t bytes = backgroundBytes(p.width, p.height, depth);
    if (bytes > kLargestBitmapBytes) {
        throw ScriptError(n.whole + "a " + std::to_string(p.width) + " x " + std::to_string(p.height) +
                          " surface at Depth " + std::to_string(depth) + " is too large: its background buffer would take " +
                          std::to_string(bytes >> 20) + " MiB, and a bitmap may take at most " +
                          std::to_string(kLargestBitmapBytes >> 20) + " MiB");
    }
}

// The properties that hold a surface's place, as the module names them.
constexpr const char* kPlaceProperties[] = {"SurfaceLeft", "SurfaceTop", "SurfaceWidth", "SurfaceHeight"};

}  // namespace

std::span<const PlacedDefault> placedDefaults() { return kPlacedDefaults; }

int32_t placedDepth() { return kPlacedDepth; }

void checkPlacement(const Placement& place, int32_t depth, const std::string& what) {
    checkPlace(place, depth, PlaceNames{what + ": ", what + ": ", "left", "top", "width", "height"});
}

namespace {

struct KeptProperty {
    const char* property;
    int index;
    const char* field;
};
constexpr KeptProperty kKept[] = {{"X", 0, "X"},           {"Y", 1, "Y"},           {"ScreenX", 0, "X"},
                                  {"ScreenY", 1, "Y"},     {"ScrollX", 0, "ScrollX"}, {"ScrollY", 1, "ScrollY"}};

struct MemberNote {
    const char* type;
    const char* member;
    const char* note;
};
constexpr MemberNote kNotes[] = {
    {"Sprite", "X", "a number, fractions kept: the module draws at the nearest pixel, ties upwards (math.floor(x + 0.5))"},
    {"Sprite", "Y", "as X"},
    {"Sprite", "ScreenX", "X less the view's whole-pixel scroll (ScrollX rounded); fractions kept as X's"},
    {"Sprite", "ScreenY", "as ScreenX"},
    {"Sprite", "Priority",
     "lower drawn first; equal ones in the order they got it; NewSprite gives a new sprite the Priority of "
     "the last sprite in the list plus 1 (above all) unless its table says otherwise"},
    {"Sprite", "Group", "0: no collisions; see SpriteSurface.CollisionPairs"},
    {"Sprite", "Close", "off its surface; writing its properties is then an error until surface:Attach(sprite)"},
    {"SpriteSurface", "NewSprite",
     "optional 4th argument, a table of the sprite's properties set before it is first drawn: "
     "s:NewSprite(pic, x, y, {Priority = 5, Group = 2}); x, y keep fractions"},
    {"SpriteSurface", "ScrollX", "assigning scrolls by the difference (as Scroll); fractions kept, the view at the nearest pixel"},
    {"SpriteSurface", "ScrollY", "as ScrollX"},
    {"SpriteSurface", "FrameSpeed", "frame period in 1/60 s (1: 16 ms, 62.5 frames a second), 0 to 21474"},
    {"SpriteSurface", "PaintTile event", "a handler set after tiles were painted without one repaints them at once"},
};

}  // namespace

int keptIndex(const std::string& property) {
    for (const KeptProperty& k : kKept) {
        if (property == k.property) return k.index;
    }
    return -1;
}

const char* keptField(const std::string& property) {
    for (const KeptProperty& k : kKept) {
        if (property == k.property) return k.field;
    }
    return nullptr;
}

const char* memberNote(const std::string& type, const std::string& member) {
    for (const MemberNote& n : kNotes) {
        if (type == n.type && member == n.member) return n.note;
    }
    return "";
}

bool hasRule(const std::string& property) {
    if (property == kDepthProperty || property == kFrameSpeedProperty) return true;
    for (const char* p : kPlaceProperties) {
        if (property == p) return true;
    }
    return false;
}

void checkProperty(host::Host& host, HostRef control, const host::TypeInfo& type, const host::PropertyInfo& property,
                   int32_t value) {
    const std::string& name = property.name;
    if (name == kDepthProperty && !validDepth(value)) {
        throw ScriptError(type.name + "." + name + " must be 0, 8, 16 or 32, got " + std::to_string(value));
    }
    if (name == kFrameSpeedProperty) {
        if (value < 0 || value > kLargestFrameSpeed) {
            throw ScriptError(type.name + "." + name + " must be 0 to " + std::to_string(kLargestFrameSpeed) +
                              " (sixtieths of a second a frame), got " + std::to_string(value));
        }
        return;
    }
    if (host.windowOf(control) == nullptr) return;  // a closed control has no place
    const HostRect r = host.bounds(control);
    Placement p{r.left, r.top, r.right - r.left, r.bottom - r.top};
    int32_t depth = placedDepth();
    if (type.property(kDepthProperty) != nullptr) depth = host.get(control, kDepthProperty).integer;
    if (name == kDepthProperty) depth = value;
    int32_t* fields[] = {&p.left, &p.top, &p.width, &p.height};
    for (size_t i = 0; i < 4; ++i) {
        if (name == kPlaceProperties[i]) *fields[i] = value;
    }
    checkPlace(p, depth, PlaceNames{type.name + "." + name + ": ", type.name + ".", kPlaceProperties[0], kPlaceProperties[1], kPlaceProperties[2],
                                    kPlaceProperties[3]});
}

}  // namespace runner
