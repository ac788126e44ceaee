#include "module/plugin/services.h"

namespace svc {
namespace {

ServiceResolver gResolver = nullptr;
// Bumped by each setResolver, so that no word found through an earlier resolver is used
// (tests hand the module's core resolvers of their own).
unsigned gResolverGeneration = 0;

// One cache word per service.
template <class Fn>
struct Service {
    const char* name;
    Fn word = nullptr;
    unsigned generation = 0;

    Fn get() {
        if (generation != gResolverGeneration) {
            word = nullptr;
            generation = gResolverGeneration;
        }
        if (word == nullptr && gResolver != nullptr) word = reinterpret_cast<Fn>(gResolver(name));
        return word;
    }
};

Service<PluginRegisterClassFn> sRegisterClass{"PluginRegisterClass"};
Service<PluginRegisterControlFn> sRegisterControl{"PluginRegisterControl"};
Service<MIRQinRuntimeFn> sInRuntime{"MIRQinRuntime"};
Service<MIRQLockObjectFn> sLock{"MIRQLockObject"};
Service<MIRQUnlockObjectFn> sUnlock{"MIRQUnlockObject"};
Service<PluginNewInstanceFn> sNewInstance{"PluginNewInstance"};
Service<GetEventInstanceFn> sEventInstance{"GetEventInstance"};
Service<GetControlBoundsFn> sControlBounds{"GetControlBounds"};
Service<CtlPosSetterFn> sCtlPosSetter{"ctlPosSetter"};
Service<MIRQGetControlGraphicsFn> sControlGraphics{"MIRQGetControlGraphics"};
Service<MIRQGraphicsDCFn> sGraphicsDC{"MIRQGraphicsDC"};
Service<NewPictureFn> sNewPicture{"newPicture"};
Service<PluginPictureGraphicsGetterFn> sPictureGraphics{"pluginPictureGraphicsGetter"};
Service<LockPictureDescriptionFn> sLockDescription{"lockPictureDescription"};
Service<UnlockPictureDescriptionFn> sUnlockDescription{"unlockPictureDescription"};
Service<DrawPicturePrimitiveFn> sDrawPicture{"drawPicturePrimitive"};

}  // namespace

void setResolver(ServiceResolver resolver) {
    gResolver = resolver;
    ++gResolverGeneration;
}
ServiceResolver resolver() { return gResolver; }

void registerPluginVersion(int32_t version) {
    if (gResolver == nullptr) return;
    auto fn = reinterpret_cast<RegisterPluginVersionFn>(gResolver("RegisterPluginVersion"));
    if (fn != nullptr) fn(version);
}

void registerClass(ClassDefinition* definition) {
    if (auto fn = sRegisterClass.get()) fn(definition);
}

void registerControl(ControlDefinition* definition) {
    if (auto fn = sRegisterControl.get()) fn(definition);
}

bool inRuntime() {
    auto fn = sInRuntime.get();
    return fn != nullptr && fn() != 0;
}

void lockObject(HostRef object) {
    if (auto fn = sLock.get()) fn(object);
}

void unlockObject(HostRef object) {
    if (auto fn = sUnlock.get()) fn(object);
}

HostRef newInstance(const char* className) {
    auto fn = sNewInstance.get();
    return fn != nullptr ? fn(className) : nullptr;
}

void* eventInstance(HostRef control, int32_t eventToken) {
    auto fn = sEventInstance.get();
    return fn != nullptr ? fn(control, eventToken) : nullptr;
}

HostRect controlBounds(HostRef control) {
    HostRect bounds{};
    if (auto fn = sControlBounds.get()) fn(control, &bounds);
    return bounds;
}

void setControlPos(HostRef control, int32_t selector, int32_t value) {
    if (auto fn = sCtlPosSetter.get()) fn(control, selector, value);
}

HostRef controlGraphics(HostRef control) {
    auto fn = sControlGraphics.get();
    return fn != nullptr ? fn(control) : nullptr;
}

HDC graphicsDC(HostRef graphics) {
    auto fn = sGraphicsDC.get();
    return fn != nullptr ? fn(graphics) : nullptr;
}

HostRef newPicture(int32_t width, int32_t height, int32_t bitsPerPixel) {
    auto fn = sNewPicture.get();
    return fn != nullptr ? fn(width, height, bitsPerPixel) : nullptr;
}

HostRef pictureGraphics(HostRef picture) {
    auto fn = sPictureGraphics.get();
    return fn != nullptr ? fn(picture) : nullptr;
}

PictureDescription lockPictureDescription(HostRef picture) {
    PictureDescription description{};
    if (auto fn = sLockDescription.get()) fn(picture, &description);
    return description;
}

void unlockPictureDescription(HostRef picture) {
    if (auto fn = sUnlockDescription.get()) fn(picture);
}

void drawPicture(HDC dc, HostRef picture, const HostRect& target) {
    if (auto fn = sDrawPicture.get()) fn(dc, picture, &target, 0);
}

}  // namespace svc
