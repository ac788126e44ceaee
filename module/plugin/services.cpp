// The host's services, each looked up by name at its first use after a resolver is set.
#include "module/plugin/services.h"

namespace svc {
namespace {

// Forwards the module's calls to host functions that it finds by name through the current
// resolver. Each wrapper asks its Service entry for a function pointer and calls it if there is
// one; otherwise it returns zero, false or null, or does nothing. The entries share gResolver and
// gResolverGeneration, so one setResolver call makes them all look up again. Until a resolver is
// set, every wrapper takes its missing-service path.
ServiceResolver gResolver = nullptr;
// Bumped by each setResolver, so that no word found through an earlier resolver is used
// (tests hand the module's core resolvers of their own).
unsigned gResolverGeneration = 0;

// One cache word per service.
template <class Fn>
struct Service {
    const char* name;
    Fn word = nullptr;
    // Starts equal to gResolverGeneration, which is harmless: word is still null then, so the
    // first get() looks it up anyway.
    unsigned generation = 0;

    Fn get() {
        // A word found at generation 1 is dropped at the first get() after setResolver moves the
        // count to 2. Clearing it here matters most when the new resolver is null, since the old
        // pointer would otherwise still be returned.
        if (generation != gResolverGeneration) {
            word = nullptr;
            generation = gResolverGeneration;
        }
        // The cast checks nothing, so Fn must match the host function's real signature and calling
        // convention.
        if (word == nullptr && gResolver != nullptr) word = reinterpret_cast<Fn>(gResolver(name));
        return word;
    }
};

// The strings go to the resolver exactly as spelled, and their capitalisation varies from one to
// the next, so keep each as it stands.
Service<PluginRegisterClassFn> gRegisterClass{"PluginRegisterClass"};
Service<PluginRegisterControlFn> gRegisterControl{"PluginRegisterControl"};
Service<MIRQinRuntimeFn> gInRuntime{"MIRQinRuntime"};
Service<MIRQLockObjectFn> gLock{"MIRQLockObject"};
Service<MIRQUnlockObjectFn> gUnlock{"MIRQUnlockObject"};
Service<PluginNewInstanceFn> gNewInstance{"PluginNewInstance"};
Service<GetEventInstanceFn> gEventInstance{"GetEventInstance"};
Service<GetControlBoundsFn> gControlBounds{"GetControlBounds"};
Service<CtlPosSetterFn> gCtlPosSetter{"ctlPosSetter"};
Service<MIRQGetControlGraphicsFn> gControlGraphics{"MIRQGetControlGraphics"};
Service<MIRQGraphicsDCFn> gGraphicsDC{"MIRQGraphicsDC"};
Service<NewPictureFn> gNewPicture{"newPicture"};
Service<PluginPictureGraphicsGetterFn> gPictureGraphics{"pluginPictureGraphicsGetter"};
Service<LockPictureDescriptionFn> gLockDescription{"lockPictureDescription"};
Service<UnlockPictureDescriptionFn> gUnlockDescription{"unlockPictureDescription"};
Service<DrawPicturePrimitiveFn> gDrawPicture{"drawPicturePrimitive"};

}  // namespace

void setResolver(ServiceResolver resolver) {
    gResolver = resolver;
    // Counts even when the same resolver is set again, which forces fresh lookups.
    ++gResolverGeneration;
}
ServiceResolver resolver() { return gResolver; }

void registerPluginVersion(int32_t version) {
    // This lookup bypasses Service::get(), so it needs its own test for a missing resolver.
    if (gResolver == nullptr) return;
    auto fn = reinterpret_cast<RegisterPluginVersionFn>(gResolver("RegisterPluginVersion"));
    if (fn != nullptr) fn(version);
}

void registerClass(ClassDefinition* definition) {
    if (auto fn = gRegisterClass.get()) fn(definition);
}

void registerControl(ControlDefinition* definition) {
    if (auto fn = gRegisterControl.get()) fn(definition);
}

bool inRuntime() {
    auto fn = gInRuntime.get();
    // A missing service and a zero answer both read as false, so MakeMissingEngine then creates
    // nothing.
    return fn != nullptr && fn() != 0;
}

void lockObject(HostRef object) {
    if (auto fn = gLock.get()) fn(object);
}

void unlockObject(HostRef object) {
    if (auto fn = gUnlock.get()) fn(object);
}

HostRef newInstance(const char* className) {
    auto fn = gNewInstance.get();
    return fn != nullptr ? fn(className) : nullptr;
}

void* eventInstance(HostRef control, int32_t eventToken) {
    auto fn = gEventInstance.get();
    return fn != nullptr ? fn(control, eventToken) : nullptr;
}

HostRect controlBounds(HostRef control) {
    // The zeroed bounds also stand if the service is missing; a rebuild then computes a width and
    // height of 0.
    HostRect bounds{};
    if (auto fn = gControlBounds.get()) fn(control, &bounds);
    return bounds;
}

void setControlPos(HostRef control, int32_t selector, int32_t value) {
    if (auto fn = gCtlPosSetter.get()) fn(control, selector, value);
}

HostRef controlGraphics(HostRef control) {
    auto fn = gControlGraphics.get();
    return fn != nullptr ? fn(control) : nullptr;
}

HDC graphicsDC(HostRef graphics) {
    auto fn = gGraphicsDC.get();
    return fn != nullptr ? fn(graphics) : nullptr;
}

HostRef newPicture(int32_t width, int32_t height, int32_t bitsPerPixel) {
    auto fn = gNewPicture.get();
    return fn != nullptr ? fn(width, height, bitsPerPixel) : nullptr;
}

HostRef pictureGraphics(HostRef picture) {
    auto fn = gPictureGraphics.get();
    return fn != nullptr ? fn(picture) : nullptr;
}

PictureDescription lockPictureDescription(HostRef picture) {
    PictureDescription description{};
    if (auto fn = gLockDescription.get()) fn(picture, &description);
    // The description is handed back by value, and nothing is unlocked here:
    // unlockPictureDescription is a separate call for the caller to make.
    return description;
}

void unlockPictureDescription(HostRef picture) {
    if (auto fn = gUnlockDescription.get()) fn(picture);
}

void drawPicture(HDC dc, HostRef picture, const HostRect& target) {
    if (auto fn = gDrawPicture.get()) fn(dc, picture, &target, 0);
}

}  // namespace svc
