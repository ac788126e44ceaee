// The records by which the module registers its script API with the host, the host's
// reference types, and the shapes of the host services.
//
// These layouts are a binary contract with the host. In the 32-bit build every record
// has the byte offsets asserted at the end of this file; in 64-bit builds pointer fields
// widen and the offsets behind them move, and each direct-access `param` is the offsetof
// of its field in the instance data layout in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

#if defined(_WIN32)
#define MIRQ_CDECL __cdecl
#define MIRQ_EXPORT __declspec(dllexport)
#else
#define MIRQ_CDECL
#define MIRQ_EXPORT __attribute__((visibility("default")))
#endif

// A counted reference to a host object, picture or graphics object: the object's address.
struct HostObjectTag;
using HostRef = HostObjectTag*;

// The host's rectangle: signed 16-bit, right and bottom exclusive.
struct HostRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// What lockPictureDescription fills: at most 24 bytes, width at byte 8, height at 12.
struct PictureDescription {
    int32_t reserved0;
    int32_t reserved1;
    int32_t width;
    int32_t height;
    int32_t reserved4;
    int32_t reserved5;
};

// Routine shapes named by the records. All take the host object first.
using ObjectRoutine = void(MIRQ_CDECL*)(HostRef object);
using IntegerGetter = int32_t(MIRQ_CDECL*)(HostRef object, int32_t param);
using IntegerSetter = void(MIRQ_CDECL*)(HostRef object, int32_t param, int32_t value);
using BooleanGetter = uint8_t(MIRQ_CDECL*)(HostRef object, int32_t param);
using BooleanSetter = void(MIRQ_CDECL*)(HostRef object, int32_t param, int32_t value);
using PictureGetter = HostRef(MIRQ_CDECL*)(HostRef object, int32_t param);
using PictureSetter = void(MIRQ_CDECL*)(HostRef object, int32_t param, HostRef value);

// A getter or setter word with every bit set: the host reads or writes the field at byte
// offset `param` of the instance data itself.
inline void* directAccessMarker() { return reinterpret_cast<void*>(~uintptr_t{0}); }
inline bool isDirectAccess(const void* routine) {
    return reinterpret_cast<uintptr_t>(routine) == ~uintptr_t{0};
}
template <class F>
void* routineWord(F routine) {
    return reinterpret_cast<void*>(routine);
}

struct PropertyRecord {
    const char* group;  // "Behavior", "Appearance" or null
    const char* name;
    const char* type;   // "Integer", "Boolean" or "Picture"
    int32_t flags;      // 0 or 2
    void* getter;       // routine or the direct-access marker
    void* setter;
    int32_t param;
    int32_t reserved[3];
};

struct MethodRecord {
    void* routine;
    int32_t reserved;
    const char* declaration;
};

struct EventRecord {
    const char* declaration;
    int32_t eventToken;  // host-owned; written at registration
};

constexpr int kBehaviourSlots = 25;
enum BehaviourSlot { kBehaviourConstruct = 0, kBehaviourPaint = 2, kBehaviourOpen = 9, kBehaviourClose = 10 };

struct BehaviourRecord {
    ObjectRoutine slots[kBehaviourSlots];
};

// Words after the listed fields of a definition record; the module leaves them zero.
constexpr int kDefinitionTailWords = 16;

struct ClassDefinition {
    int32_t version;
    const char* name;
    void* reserved0;
    int32_t dataSize;
    int32_t instanceOffset;  // host-owned
    ObjectRoutine constructor;
    void* reservedRoutine;
    const PropertyRecord* properties;
    int32_t propertyCount;
    const MethodRecord* methods;
    int32_t methodCount;
    int32_t reserved[kDefinitionTailWords];
};

struct ControlDefinition {
    int32_t version;
    const char* name;
    int32_t dataSize;
    int32_t flags;
    int32_t toolbarPicture;
    int32_t toolbarDownPicture;
    int32_t defaultWidth;
    int32_t defaultHeight;
    const PropertyRecord* properties;
    int32_t propertyCount;
    const MethodRecord* methods;
    int32_t methodCount;
    EventRecord* events;
    int32_t eventCount;
    const BehaviourRecord* behaviour;
    int32_t instanceOffset;  // host-owned
    int32_t reserved[kDefinitionTailWords];
};

// The resolver and the service shapes (Part of the contract: names and arguments).
using ServiceResolver = void*(MIRQ_CDECL*)(const char* name);

using RegisterPluginVersionFn = void(MIRQ_CDECL*)(int32_t version);
using PluginRegisterClassFn = void(MIRQ_CDECL*)(ClassDefinition* definition);
using PluginRegisterControlFn = void(MIRQ_CDECL*)(ControlDefinition* definition);
using MIRQinRuntimeFn = uint8_t(MIRQ_CDECL*)();
using MIRQLockObjectFn = void(MIRQ_CDECL*)(HostRef object);
using MIRQUnlockObjectFn = void(MIRQ_CDECL*)(HostRef object);
using PluginNewInstanceFn = HostRef(MIRQ_CDECL*)(const char* className);
using GetEventInstanceFn = void*(MIRQ_CDECL*)(HostRef control, int32_t eventToken);
using GetControlBoundsFn = void(MIRQ_CDECL*)(HostRef control, HostRect* bounds);
using CtlPosSetterFn = void(MIRQ_CDECL*)(HostRef control, int32_t selector, int32_t value);
using MIRQGetControlGraphicsFn = HostRef(MIRQ_CDECL*)(HostRef control);
using MIRQGraphicsDCFn = HDC(MIRQ_CDECL*)(HostRef graphics);
using NewPictureFn = HostRef(MIRQ_CDECL*)(int32_t width, int32_t height, int32_t bitsPerPixel);
using PluginPictureGraphicsGetterFn = HostRef(MIRQ_CDECL*)(HostRef picture);
using LockPictureDescriptionFn = void(MIRQ_CDECL*)(HostRef picture, PictureDescription* description);
using UnlockPictureDescriptionFn = void(MIRQ_CDECL*)(HostRef picture);
using DrawPicturePrimitiveFn = void(MIRQ_CDECL*)(HDC dc, HostRef picture, const HostRect* target,
                                                 int32_t flags);

// Event handler shapes: the control first, then the event's parameters.
using NextFrameHandler = void(MIRQ_CDECL*)(HostRef control);
using CollisionHandler = void(MIRQ_CDECL*)(HostRef control, HostRef s1, HostRef s2);
using PaintTileHandler = void(MIRQ_CDECL*)(HostRef control, HostRef graphics, int32_t xpos, int32_t ypos);

extern "C" MIRQ_EXPORT void MIRQ_CDECL MIRQPluginMain(ServiceResolver resolver);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(HostRect) == 8);
static_assert(offsetof(PictureDescription, width) == 8 && offsetof(PictureDescription, height) == 12);
static_assert(sizeof(PictureDescription) == 24);
static_assert(sizeof(PropertyRecord) == 40);
static_assert(offsetof(PropertyRecord, group) == 0 && offsetof(PropertyRecord, name) == 4 &&
              offsetof(PropertyRecord, type) == 8 && offsetof(PropertyRecord, flags) == 12 &&
              offsetof(PropertyRecord, getter) == 16 && offsetof(PropertyRecord, setter) == 20 &&
              offsetof(PropertyRecord, param) == 24 && offsetof(PropertyRecord, reserved) == 28);
static_assert(sizeof(MethodRecord) == 12);
static_assert(offsetof(MethodRecord, routine) == 0 && offsetof(MethodRecord, reserved) == 4 &&
              offsetof(MethodRecord, declaration) == 8);
static_assert(sizeof(EventRecord) == 8);
static_assert(offsetof(EventRecord, declaration) == 0 && offsetof(EventRecord, eventToken) == 4);
static_assert(sizeof(BehaviourRecord) == 100);
static_assert(offsetof(ClassDefinition, version) == 0 && offsetof(ClassDefinition, name) == 4 &&
              offsetof(ClassDefinition, reserved0) == 8 && offsetof(ClassDefinition, dataSize) == 12 &&
              offsetof(ClassDefinition, instanceOffset) == 16 &&
              offsetof(ClassDefinition, constructor) == 20 &&
              offsetof(ClassDefinition, reservedRoutine) == 24 &&
              offsetof(ClassDefinition, properties) == 28 &&
              offsetof(ClassDefinition, propertyCount) == 32 && offsetof(ClassDefinition, methods) == 36 &&
              offsetof(ClassDefinition, methodCount) == 40 && offsetof(ClassDefinition, reserved) == 44);
static_assert(offsetof(ControlDefinition, version) == 0 && offsetof(ControlDefinition, name) == 4 &&
              offsetof(ControlDefinition, dataSize) == 8 && offsetof(ControlDefinition, flags) == 12 &&
              offsetof(ControlDefinition, toolbarPicture) == 16 &&
              offsetof(ControlDefinition, toolbarDownPicture) == 20 &&
              offsetof(ControlDefinition, defaultWidth) == 24 &&
              offsetof(ControlDefinition, defaultHeight) == 28 &&
              offsetof(ControlDefinition, properties) == 32 &&
              offsetof(ControlDefinition, propertyCount) == 36 &&
              offsetof(ControlDefinition, methods) == 40 && offsetof(ControlDefinition, methodCount) == 44 &&
              offsetof(ControlDefinition, events) == 48 && offsetof(ControlDefinition, eventCount) == 52 &&
              offsetof(ControlDefinition, behaviour) == 56 &&
              offsetof(ControlDefinition, instanceOffset) == 60 &&
              offsetof(ControlDefinition, reserved) == 64);
#endif
