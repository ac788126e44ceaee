// The services the module finds by name through the resolver.
//
// Each is a plain C function that works on the current host; with no host, or given nil or
// a reference that is not a live object of the right kind, it does nothing and answers
// null or 0.
#include <algorithm>
#include <cstring>

#include "host/host_impl.h"

namespace host {
namespace {

HostState* state() { return ServiceTable::current(); }

void MIRQ_CDECL registerPluginVersion(int32_t version) {
    if (HostState* s = state()) s->version = version;
}

void MIRQ_CDECL pluginRegisterClass(ClassDefinition* definition) {
    if (HostState* s = state()) s->registerClass(definition);
}

void MIRQ_CDECL pluginRegisterControl(ControlDefinition* definition) {
    if (HostState* s = state()) s->registerControl(definition);
}

uint8_t MIRQ_CDECL inRuntime() {
    HostState* s = state();
    return s != nullptr && s->runtime ? 1 : 0;
}

// A new object a service hands the module is the module's reference, like a lock.
HostRef handedToModule(HostState& s, HostRef object) {
    s.moduleHolds(object, +1);
    return object;
}

// A live object is found once for the module's hold and the reference together; a dead
// one is counted as moduleHolds and addRef or release count it.
void MIRQ_CDECL lockObject(HostRef object) {
    HostState* s = state();
    if (s == nullptr || object == nullptr) return;
    ObjectHeader* header = s->use(object);
    if (header == nullptr) return;
    ++header->moduleLocks;
    ++s->moduleLockBalance;
    ++header->refCount;
}

void MIRQ_CDECL unlockObject(HostRef object) {
    HostState* s = state();
    if (s == nullptr || object == nullptr) return;
    ObjectHeader* header = s->find(object);
    if (header == nullptr) {
        s->release(object);  // counts the double unlock or the stale reference
        return;
    }
    --header->moduleLocks;
    --s->moduleLockBalance;
    if (--header->refCount == 0) s->destroy(header);
}

HostRef MIRQ_CDECL pluginNewInstance(const char* className) {
    HostState* s = state();
    if (s == nullptr || s->failThisCall("PluginNewInstance") || className == nullptr) return nullptr;
    return handedToModule(*s, s->newInstance(s->typeIndex(className)));
}

void* MIRQ_CDECL getEventInstance(HostRef control, int32_t eventToken) {
    HostState* s = state();
    return s != nullptr ? s->eventInstance(control, eventToken) : nullptr;
}

void MIRQ_CDECL getControlBounds(HostRef control, HostRect* bounds) {
    HostState* s = state();
    if (s == nullptr || bounds == nullptr) return;
    if (ControlData* c = s->controlOf(control)) *bounds = rectOf(*c);
}

// ctlPosSetter's selectors: 0 left, 1 top, 2 width, 3 height.
constexpr int32_t ControlData::*kPositionFields[] = {&ControlData::left, &ControlData::top, &ControlData::width,
                                                     &ControlData::height};

void MIRQ_CDECL ctlPosSetter(HostRef control, int32_t selector, int32_t value) {
    HostState* s = state();
    if (s == nullptr || selector < 0 || selector > 3) return;
    if (ControlData* c = s->controlOf(control)) c->*kPositionFields[selector] = value;
}

HostRef MIRQ_CDECL getControlGraphics(HostRef control) {
    HostState* s = state();
    if (s == nullptr || s->failThisCall("MIRQGetControlGraphics")) return nullptr;
    ControlData* c = s->controlOf(control);
    if (c == nullptr || c->window == nullptr) return nullptr;
    return handedToModule(*s, s->newGraphics(c->window->dc(), control));
}

HDC MIRQ_CDECL graphicsDC(HostRef graphics) {
    HostState* s = state();
    if (s == nullptr) return nullptr;
    ObjectHeader* header = s->use(graphics);
    if (header == nullptr) return nullptr;
    if (header->kind != ObjectKind::Graphics) {
        ++s->staleReferences;
        return nullptr;
    }
    return header->graphics->dc;
}

HostRef MIRQ_CDECL newPicture(int32_t width, int32_t height, int32_t bitsPerPixel) {
    HostState* s = state();
    if (s == nullptr || s->failThisCall("newPicture")) return nullptr;
    HostRef picture = s->newPicture(width, height, bitsPerPixel, 0x00FFFFFF);
    if (PictureData* data = s->pictureOf(picture)) data->madeForModule = true;
    return handedToModule(*s, picture);
}

HostRef MIRQ_CDECL pictureGraphics(HostRef picture) {
    HostState* s = state();
    if (s == nullptr || s->failThisCall("pluginPictureGraphicsGetter")) return nullptr;
    PictureData* p = s->pictureOf(picture);
    return p != nullptr ? handedToModule(*s, s->newGraphics(p->dc, picture)) : nullptr;
}

void MIRQ_CDECL lockPictureDescription(HostRef picture, PictureDescription* description) {
    HostState* s = state();
    if (s == nullptr || description == nullptr) return;
    if (PictureData* p = s->pictureOf(picture)) {
        ++p->descriptionLocks;
        description->width = p->width;
        description->height = p->height;
    }
}

void MIRQ_CDECL unlockPictureDescription(HostRef picture) {
    HostState* s = state();
    if (s == nullptr) return;
    PictureData* p = s->pictureOf(picture);
    if (p != nullptr && p->descriptionLocks > 0) --p->descriptionLocks;
}

// Copies the picture to the rectangle's top-left corner, clipped to the picture's size
// (no stretching), through the platform's BitBlt: the destination's format decides the
// conversion, exactly as for any other copy into it.
void MIRQ_CDECL drawPicturePrimitive(HDC dc, HostRef picture, const HostRect* target, int32_t flags) {
    HostState* s = state();
    if (s == nullptr || target == nullptr) return;
    PictureData* p = s->pictureOf(picture);
    if (p == nullptr) return;
    const int width = std::min(target->right - target->left, p->width);
    const int height = std::min(target->bottom - target->top, p->height);
    if (width <= 0 || height <= 0) return;
    // The alpha byte of a picture is always 00, whatever was blitted into it.
    GdiFlush();
    for (int y = 0; y < height; ++y) {
        uint32_t* row = p->bits + static_cast<size_t>(y) * p->width;
        for (int x = 0; x < width; ++x) row[x] &= 0x00FFFFFFu;
    }
    BitBlt(dc, target->left, target->top, width, height, p->dc, 0, 0, SRCCOPY);
}

struct Service {
    const char* name;
    void* address;
};

const Service kServices[] = {
    {"RegisterPluginVersion", routineWord(&registerPluginVersion)},
    {"PluginRegisterClass", routineWord(&pluginRegisterClass)},
    {"PluginRegisterControl", routineWord(&pluginRegisterControl)},
    {"MIRQinRuntime", routineWord(&inRuntime)},
    {"MIRQLockObject", routineWord(&lockObject)},
    {"MIRQUnlockObject", routineWord(&unlockObject)},
    {"PluginNewInstance", routineWord(&pluginNewInstance)},
    {"GetEventInstance", routineWord(&getEventInstance)},
    {"GetControlBounds", routineWord(&getControlBounds)},
    {"ctlPosSetter", routineWord(&ctlPosSetter)},
    {"MIRQGetControlGraphics", routineWord(&getControlGraphics)},
    {"MIRQGraphicsDC", routineWord(&graphicsDC)},
    {"newPicture", routineWord(&newPicture)},
    {"pluginPictureGraphicsGetter", routineWord(&pictureGraphics)},
    {"lockPictureDescription", routineWord(&lockPictureDescription)},
    {"unlockPictureDescription", routineWord(&unlockPictureDescription)},
    {"drawPicturePrimitive", routineWord(&drawPicturePrimitive)},
};

// Every lookup is counted, also for names the host lacks or has been told to lack.
void* MIRQ_CDECL resolveService(const char* name) {
    HostState* s = state();
    if (s == nullptr || name == nullptr) return nullptr;
    ++s->lookups[name];
    if (s->missing.count(name) != 0) return nullptr;
    for (const Service& service : kServices) {
        if (std::strcmp(service.name, name) == 0) return service.address;
    }
    return nullptr;
}

}  // namespace

ServiceResolver Host::resolver() { return &resolveService; }

}  // namespace host
