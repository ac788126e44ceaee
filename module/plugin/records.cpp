// The registration records of Sprite and SpriteSurface: the script API the module hands the host.
#include "module/plugin/records.h"

#include <cstdint>

#include "module/sprite/sprite.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/surface.h"
#include "module/surface/surface_state.h"

namespace {

// Describes the script API as static tables, which two definitions tie together by pointer and
// count. A property's getter or setter is either a routine or kDirect, which lets the host use the
// field at param itself; Group, for example, is read directly but written through SpriteSetGroup.
// The host writes instance offsets and event tokens back into these records, so the definitions
// and the event table are not const.
void* const kDirect = directAccessMarker();

// A direct-access param: the byte offset of the field in the instance data layout in use.
constexpr int32_t fieldParam(size_t offset) {
    // Taking the offset from the struct keeps param right when fields of SpriteState or
    // SurfaceState move.
    return static_cast<int32_t>(offset);
}

// Sprite.
const PropertyRecord kSpriteProperties[] = {
    {nullptr, "Group", "Integer", 0, kDirect, routineWord(&SpriteSetGroup),
     fieldParam(offsetof(SpriteState, Group)), {}},
    {nullptr, "Priority", "Integer", 0, kDirect, routineWord(&SpriteSetPriority),
     fieldParam(offsetof(SpriteState, Priority)), {}},
    {nullptr, "Image", "Picture", 0, kDirect, routineWord(&SpriteSetImage),
     fieldParam(offsetof(SpriteState, Image)), {}},
    {nullptr, "Y", "Integer", 0, kDirect, kDirect, fieldParam(offsetof(SpriteState, Y)), {}},
    {nullptr, "X", "Integer", 0, kDirect, kDirect, fieldParam(offsetof(SpriteState, X)), {}},
    {nullptr, "ScreenY", "Integer", 0, routineWord(&SpriteGetScreenY), routineWord(&SpriteSetScreenY), 0, {}},
    {nullptr, "ScreenX", "Integer", 0, routineWord(&SpriteGetScreenX), routineWord(&SpriteSetScreenX), 0, {}},
};

// A routine is stored as an untyped pointer, so the compiler cannot check it against its
// declaration text; change the two together.
const MethodRecord kSpriteMethods[] = {
    {routineWord(&SpriteClose), 0, "Close"},
};

// SpriteSurface.
const PropertyRecord kSurfaceProperties[] = {
    {"Behavior", "FrameSpeed", "Integer", 0, kDirect, kDirect,
     fieldParam(offsetof(SurfaceState, FrameSpeed)), {}},
    {"Behavior", "ClickToStop", "Boolean", 0, kDirect, kDirect,
     fieldParam(offsetof(SurfaceState, ClickToStop)), {}},
    {"Behavior", "ClickToClose", "Boolean", 2, kDirect, kDirect,
     fieldParam(offsetof(SurfaceState, ClickToStop)), {}},
    {"Appearance", "Backdrop", "Picture", 0, kDirect, routineWord(&SurfaceSetBackdrop),
     fieldParam(offsetof(SurfaceState, Backdrop)), {}},
    {"Appearance", "Depth", "Integer", 0, kDirect, routineWord(&SurfaceSetDepth),
     fieldParam(offsetof(SurfaceState, Depth)), {}},
    {"Appearance", "SurfaceWidth", "Integer", 0, routineWord(&SurfaceGetBounds), routineWord(&SurfaceSetBounds), 2, {}},
    {"Appearance", "SurfaceHeight", "Integer", 0, routineWord(&SurfaceGetBounds), routineWord(&SurfaceSetBounds), 3, {}},
    {"Appearance", "SurfaceLeft", "Integer", 0, routineWord(&SurfaceGetBounds), routineWord(&SurfaceSetBounds), 0, {}},
    {"Appearance", "SurfaceTop", "Integer", 0, routineWord(&SurfaceGetBounds), routineWord(&SurfaceSetBounds), 1, {}},
    {nullptr, "ScrollY", "Integer", 2, kDirect, kDirect, fieldParam(offsetof(SurfaceState, ScrollY)), {}},
    {nullptr, "ScrollX", "Integer", 2, kDirect, kDirect, fieldParam(offsetof(SurfaceState, ScrollX)), {}},
};

// Close and Stop name the same routine, so a script gets the same effect from either.
const MethodRecord kSurfaceMethods[] = {
    {routineWord(&SurfaceRun), 0, "Run"},
    {routineWord(&SurfaceStop), 0, "Close"},
    {routineWord(&SurfaceStop), 0, "Stop"},
    {routineWord(&SurfaceNewSprite), 0, "NewSprite(Image as Picture, X as Integer, Y as Integer) as Sprite"},
    {routineWord(&SurfaceAttach), 0, "Attach(s as Sprite)"},
    {routineWord(&SurfaceKeyTest), 0, "KeyTest(KeyCode as Integer) as Boolean"},
    {routineWord(&SurfaceScroll), 0, "Scroll(dx as Integer, dy as Integer)"},
    {routineWord(&SurfaceUpdate), 0, "Update"},
    {routineWord(&SurfacePaintTile), 0, "PaintTile(XPos as Integer, YPos as Integer)"},
};

// The order must match SurfaceEvent, whose values index this table: Collision is 2, the third
// record. The zero tokens stand only until the host fills them in at registration.
EventRecord gSurfaceEvents[] = {
    {"PaintTile(g As Graphics, xpos As Integer, ypos as Integer)", 0},
    {"NextFrame()", 0},
    {"Collision(s1 as Sprite, s2 as Sprite)", 0},
};

// Slots are set by index because the used ones are scattered: 0, 2, 9 and 10 of 25. The empty
// braces make the other 21 null.
BehaviourRecord makeBehaviour() {
    BehaviourRecord record{};
    record.slots[kBehaviourConstruct] = &SurfaceConstruct;
    record.slots[kBehaviourPaint] = &SurfacePaint;
    record.slots[kBehaviourOpen] = &SurfaceOpen;
    record.slots[kBehaviourClose] = &SurfaceClose;
    return record;
}

const BehaviourRecord kSurfaceBehaviour = makeBehaviour();

// Deduces the length from the array's type, so a count follows its table when rows are added:
// kSpriteMethods gives 1, gSurfaceEvents 3. A plain pointer does not compile here.
template <class T, size_t N>
constexpr int32_t countOf(const T (&)[N]) {
    return static_cast<int32_t>(N);
}

}  // namespace

// Values are matched to fields by position, so their order must follow ClassDefinition. The 0
// after the data size is instanceOffset, which the host supplies and spriteStateOf adds to an
// object's address.
ClassDefinition gSpriteClass = {
    5,
    "Sprite",
    nullptr,
    static_cast<int32_t>(sizeof(SpriteState)),
    0,
    &SpriteConstruct,
    nullptr,
    kSpriteProperties,
    countOf(kSpriteProperties),
    kSpriteMethods,
    countOf(kSpriteMethods),
    {},
};

// Also positional: 188 and 189 are the toolbar pictures, 256 by 192 the default size. The 0 after
// the behaviour record is instanceOffset, read by surfaceStateOf once the host has set it.
ControlDefinition gSurfaceControl = {
    5,
    "SpriteSurface",
    static_cast<int32_t>(sizeof(SurfaceState)),
    0,
    188,
    189,
    256,
    192,
    kSurfaceProperties,
    countOf(kSurfaceProperties),
    kSurfaceMethods,
    countOf(kSurfaceMethods),
    gSurfaceEvents,
    countOf(gSurfaceEvents),
    &kSurfaceBehaviour,
    0,
    {},
};
