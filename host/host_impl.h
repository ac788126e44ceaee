// The host's inner state: object headers, the kinds' own data, the registration tables.
// Private to host/.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/call_dispatch.h"
#include "host/host.h"
#include "host/module_loader.h"

namespace host {

struct PictureData;
struct GraphicsData;
struct ControlData;

// Every host object begins with this header; an Instance or a Control has its zero-filled
// instance data at kInstanceOffset behind it. The address of the header is the HostRef.
// The header is read only for addresses in the live set, so a dead object's memory is
// never touched.
struct ObjectHeader {
    uint32_t magic;      // kObjectMagic
    ObjectKind kind;
    int32_t refCount;
    int32_t typeIndex;   // Instance and Control: index into the types; otherwise -1
    PictureData* picture;    // Picture only
    GraphicsData* graphics;  // Graphics only
    ControlData* control;    // Control only
    int64_t moduleLocks;     // the module's holds on it while it lives (see Impl::moduleLocks)
};

constexpr uint32_t kObjectMagic = 0x4A424F48;  // "HOBJ"
// Event tokens: the global event index plus this, distinct, non-zero and unlike small
// integers a module might confuse with them.
constexpr int32_t kFirstEventToken = 0x45560001;
// The instanceOffset written into every definition: the header rounded up to 16 bytes.
constexpr int32_t kInstanceOffset = static_cast<int32_t>((sizeof(ObjectHeader) + 15) & ~size_t{15});

// 32-bit pixels 0x00RRGGBB in a top-down DIB section, kept selected in a DC of its own.
struct PictureData {
    int width = 0, height = 0;
    int32_t depthAsked = 32;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    HDC dc = nullptr;
    uint32_t* bits = nullptr;
    int descriptionLocks = 0;
    bool madeForModule = false;  // through the newPicture service
};

// A device context lent out with a reference on what it draws into (picture or control).
struct GraphicsData {
    HDC dc = nullptr;
    HostRef source = nullptr;
};

// A control's place: its window (null once closed), its rectangle in window coordinates
// and the script's handlers by the event's global index.
struct ControlData {
    Window* window = nullptr;
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool closing = false;  // its close routine has been called
    std::map<int, EventHandler> handlers;
};

// The host's 16-bit rectangle of a control; values beyond 16 bits wrap.
inline HostRect rectOf(const ControlData& c) {
    auto wrap = [](int32_t a, int32_t b) {
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
    };
    return HostRect{wrap(c.top, 0), wrap(c.left, 0), wrap(c.top, c.height), wrap(c.left, c.width)};
}

// Where a global event index leads.
struct EventSlot {
    int typeIndex;
    int eventIndex;
};

struct Host::Impl {
    explicit Impl(HostOptions o) : options(std::move(o)), runtime(options.runtime), missing(options.missingServices) {}

    HostOptions options;
    ModuleLibrary module;
    bool loaded = false;
    std::string loadError;

    // Mode and service lookups.
    bool runtime;
    std::set<std::string> missing;
    std::map<std::string, int> lookups;
    // fault_injection.cpp: calls of the object-making services and armed failures.
    std::map<std::string, int> serviceCalls;
    std::map<std::string, int> serviceFaults;  // calls left until the failing one
    bool failThisCall(const char* service);    // counts the call; true when it must fail

    // Registration.
    int32_t version = -1;
    std::vector<TypeInfo> types;
    std::vector<ClassDefinition*> classRecords;      // per type, null for a control
    std::vector<ControlDefinition*> controlRecords;  // per type, null for a class
    std::vector<EventSlot> events;                   // by global event index
    std::vector<std::string> problems;
    std::map<std::string, int> eventLookups;

    // Objects.
    std::unordered_set<const void*> live;
    // A direct-mapped front of live: each slot holds null or a live object whose address
    // maps to it, so most lookups of an object in use are one load and one compare. An
    // object leaves its slot as it dies.
    static constexpr size_t kRecentSlots = 4096;
    mutable std::vector<const void*> recent = std::vector<const void*>(kRecentSlots, nullptr);
    static size_t recentSlot(const void* ref) {
        return (reinterpret_cast<uintptr_t>(ref) >> 4) & (kRecentSlots - 1);
    }
    // The addresses of the objects freed last, each with the number of its freeing, so a
    // release of one counts as a double unlock (any other dead reference is stale). Only
    // the last kFreedRemembered are kept: a host that runs for hours frees objects at ever
    // new addresses, and a record of all of them grew without end.
    static constexpr size_t kFreedRemembered = Host::kFreedRemembered;
    std::unordered_map<const void*, uint64_t> freed;
    std::deque<std::pair<const void*, uint64_t>> freedOrder;
    uint64_t freeings = 0;
    // The module's holds on dead objects whose count did not come back to zero, as the
    // evidence of an imbalance (a live object counts its own in its header).
    std::unordered_map<const void*, int64_t> moduleLocks;
    int64_t moduleLockBalance = 0;
    int doubleUnlocks = 0;
    int staleReferences = 0;

    std::vector<std::unique_ptr<Window>> windows;
    std::string debugOutput;
    std::vector<std::string> handlerErrors;

    // objects.cpp
    ObjectHeader* find(HostRef object) const;  // the live object, or null
    ObjectHeader* use(HostRef object);         // as find; a non-nil dead one is counted stale
    HostRef allocate(ObjectKind kind, int typeIndex);
    void addRef(HostRef object);               // counts stale uses
    void release(HostRef object);              // counts double unlocks
    void destroy(ObjectHeader* header);
    void rememberFreed(HostRef ref);  // for a later release of it to count as a double unlock
    // A reference moving to (+1) or from (-1) the module's hands, for moduleLocks.
    void moduleHolds(HostRef object, int delta);
    void destroyAll();
    uint8_t* dataOf(ObjectHeader* header) const;
    const TypeInfo* typeOf(const ObjectHeader* header) const;
    HostRef newInstance(int typeIndex);         // constructor run; null for a control type
    int typeIndex(const std::string& name) const;

    // registration.cpp
    void registerClass(ClassDefinition* definition);
    void registerControl(ControlDefinition* definition);

    // pictures.cpp
    HostRef newPicture(int width, int height, int32_t depthAsked, uint32_t fill);
    HostRef newGraphics(HDC dc, HostRef source);
    PictureData* pictureOf(HostRef picture);  // live picture or null (stale uses counted)
    void releasePicture(PictureData* picture);

    // events.cpp
    void* eventInstance(HostRef control, int32_t token);  // the trampoline, or null

    // debug_output.cpp: capture of OutputDebugStringA while any host lives.
    static void startDebugCapture();
    static void stopDebugCapture();

    // windows.cpp
    ControlData* controlOf(HostRef control);  // live control or null (stale uses counted)
    void releaseWindow(Window& window);

    // Runs a routine of the module on an object while holding a reference on it.
    struct Hold {
        Hold(Impl& impl, HostRef object) : impl(impl), object(object) { impl.addRef(object); }
        ~Hold() { impl.release(object); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Impl& impl;
        HostRef object;
    };
};

// The host's friend: how the host's own sources and the services reach a host's state.
struct ServiceTable {
    using Impl = Host::Impl;
    static Impl* current();  // the state of Host::current(), or null
    static Impl& of(const Host& host) { return *host.impl_; }
};
using HostState = ServiceTable::Impl;

}  // namespace host
