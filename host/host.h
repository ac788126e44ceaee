// The host: loads the module through its one export, answers its service lookups by
// name, keeps host objects (instance data at an offset of the host's choosing), counts
// references, finds event handlers, keeps pictures and gives each control a place on a
// window.
//
// Everything about the module's types is read from the records it registers: the host
// has no knowledge of any particular class or control.
//
// One Host is active per process at a time (the services the module calls are plain
// functions); each Host loads a fresh copy of the module, so no state of the module
// outlives its host.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/plugin/host_interface.h"

namespace host {

// Parsed from declaration texts and property records.
enum class ValueType { None, Integer, Boolean, Picture, Sprite, Graphics, Object };

const char* valueTypeName(ValueType type);

// Misuse of the host's own API (unknown type, property, method or event; wrong argument
// count or types; a dead or foreign object): thrown before anything of the module is
// called. The services the module calls never throw.
class CallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value crossing the host/script boundary.
struct Value {
    ValueType type = ValueType::None;
    int32_t integer = 0;   // Integer and Boolean (0/1)
    HostRef ref = nullptr;  // Picture, Sprite, Graphics, Object (may be nil)

    static Value none() { return {}; }
    static Value of(int32_t v) { return {ValueType::Integer, v, nullptr}; }
    static Value boolean(bool v) { return {ValueType::Boolean, v ? 1 : 0, nullptr}; }
    static Value object(HostRef r, ValueType t = ValueType::Object) { return {t, 0, r}; }
};

struct PropertyInfo {
    std::string name;
    std::string group;  // empty for none
    ValueType type = ValueType::None;
    int32_t flags = 0;
    bool directGet = false, directSet = false;
    void* getter = nullptr;
    void* setter = nullptr;
    int32_t param = 0;
};

struct Parameter {
    std::string name;
    ValueType type = ValueType::None;
};

struct MethodInfo {
    std::string declaration;  // as registered
    std::string name;
    std::vector<Parameter> parameters;
    ValueType result = ValueType::None;
    void* routine = nullptr;
    bool parsed = false;  // false: the declaration could not be read; calls are refused
};

struct EventInfo {
    std::string declaration;
    std::string name;
    std::vector<Parameter> parameters;
    int32_t token = 0;  // the host-owned word the host wrote at registration
    int index = 0;      // position in the host's table of events of all types
    bool parsed = false;  // false: unreadable declaration; GetEventInstance answers null
};

struct TypeInfo {
    std::string name;
    bool isControl = false;
    int32_t version = 0;
    int32_t dataSize = 0;
    int32_t instanceOffset = 0;
    std::vector<PropertyInfo> properties;
    std::vector<MethodInfo> methods;
    std::vector<EventInfo> events;
    ObjectRoutine constructor = nullptr;                 // class constructor, or control slot 0
    std::vector<ObjectRoutine> behaviour;                // control: the 25 slots
    int32_t defaultWidth = 0, defaultHeight = 0;          // control
    int32_t toolbarPicture = 0, toolbarDownPicture = 0;  // control
    int registrationOrder = 0;                           // 0 = first registered

    const PropertyInfo* property(const std::string& name) const;
    const MethodInfo* method(const std::string& name) const;
    const EventInfo* event(const std::string& name) const;
};

enum class ObjectKind { Instance, Control, Picture, Graphics };

class Window;

// Handler of an event: receives the control and the event's arguments (Integer as
// Value::of, references typed as declared). Called from inside the module: an exception
// it throws is caught at the module boundary and kept for takeHandlerErrors().
using EventHandler = std::function<void(HostRef control, const std::vector<Value>& args)>;

struct HostOptions {
    std::string modulePath;  // empty: ModuleLibrary::findDefault (beside the program, or installed)
    bool runtime = true;     // MIRQinRuntime
    std::set<std::string> missingServices;  // names the resolver answers with null
    // false: no module is loaded; tests play the module through resolver().
    bool loadModule = true;
    // Set: the module linked into this program, entered here instead of a copy loaded
    // from a file, so the program can reach its switches (collision modes). Its statics
    // (the tile picture) outlive the host: the program resets them between hosts.
    void(MIRQ_CDECL* linkedEntry)(ServiceResolver resolver) = nullptr;
};

// Reference ownership seen from the host's API: newInstance, newPicture and reference
// results of call() (NewSprite's sprite) hand one reference to the caller, who unlocks
// it; get() of a Picture property and handler arguments are borrowed. While any routine
// of the module runs on an object (method, property routine, behaviour slot) the host
// holds one extra reference on that object, so re-entrant script code that closes or
// drops it cannot free the memory under the running routine.

class Host {
public:
    explicit Host(HostOptions options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host* current();
    // The resolver handed to the module's entry, for tests that call the module's core
    // directly (bitmap layer tests).
    static ServiceResolver resolver();
    bool loaded() const;             // the module was found and its entry ran
    const std::string& loadError() const;
    // The private copy of the module this host loaded (deleted when the host goes).
    const std::string& moduleCopyPath() const;

    // What the module registered, in registration order.
    const std::vector<TypeInfo>& types() const;
    const TypeInfo* type(const std::string& name) const;
    const TypeInfo* typeOf(HostRef object) const;
    int32_t announcedVersion() const;  // from RegisterPluginVersion, -1 if never called
    // Raw records as the module handed them (for checking them byte by byte).
    const ClassDefinition* classRecord(const std::string& name) const;
    const ControlDefinition* controlRecord(const std::string& name) const;
    // What could not be read in the records (unknown type names, unreadable
    // declarations, fields out of the instance data); empty for sound records.
    const std::vector<std::string>& registrationProblems() const;

    // Mode and faults.
    void setRuntime(bool runtime);
    void setServiceMissing(const std::string& name, bool missing);
    // Number of times the module asked the resolver for a name.
    int lookups(const std::string& name) const;
    // Fault injection for the services that hand the module a new object
    // ("PluginNewInstance", "newPicture", "MIRQGetControlGraphics",
    // "pluginPictureGraphicsGetter"): the nth call from now (1 = the next) answers null, as
    // a host that cannot make one would; 0 clears it. Other names are ignored.
    void failServiceCall(const std::string& name, int nth);
    // Calls still to come before the armed failure (0: none armed, or it has fired).
    int serviceFaultPending(const std::string& name) const;
    // Calls the module made of such a service, failed ones included.
    int serviceCalls(const std::string& name) const;

    // Objects. Every new object starts with one reference, the caller's.
    HostRef newInstance(const std::string& className);
    void lock(HostRef object);
    void unlock(HostRef object);
    int32_t refCount(HostRef object) const;  // 0 for an object that is gone
    bool alive(HostRef object) const;
    ObjectKind kind(HostRef object) const;
    uint8_t* instanceData(HostRef object) const;
    // References the module holds: those it took with MIRQLockObject and the new objects
    // services handed it (PluginNewInstance, newPicture, MIRQGetControlGraphics,
    // pluginPictureGraphicsGetter), minus its MIRQUnlockObject calls and minus the
    // reference results of call() (NewSprite's sprite), which pass to the caller.
    int64_t moduleLocks(HostRef object) const;
    int64_t moduleLockBalance() const;
    // Live objects of one registered type (class or control), in no order.
    std::vector<HostRef> liveObjectsOf(const std::string& typeName) const;
    // Unlocks of an object with no reference left (a fault of whoever unlocked).
    int doubleUnlocks() const;
    // References given to the host (API or services) that are neither nil nor a live
    // object, other than the double unlocks above: uses after free, foreign pointers.
    int staleReferences() const;
    size_t liveObjects() const;
    // Freed addresses the host remembers to tell a double unlock from any other stale
    // reference: the last kFreedRemembered freed, so that a long run's record stays bounded.
    static constexpr size_t kFreedRemembered = 4096;
    size_t freedRemembered() const;

    // Generic access through the registration records; CallError on misuse. Integer and
    // Boolean values are accepted for Integer and Boolean slots; a reference slot takes
    // nil or a live object of the declared kind (a Sprite slot: an object of the
    // registered type of that name). Boolean parameters travel as int32_t, Boolean
    // results and fields as one byte (reported as read).
    Value get(HostRef object, const std::string& property);
    void set(HostRef object, const std::string& property, const Value& value);
    // set() of an Integer property the caller has already found (a member of the object's
    // own type, written through its setter routine), for callers that write one property
    // many times a frame: no name looked up, nothing allocated. False, with nothing done,
    // where set() would throw (a dead object, a property of another type or without a
    // setter routine); the caller then takes set() for the error.
    bool setInteger(HostRef object, const PropertyInfo& property, int32_t value);
    // get() of an Integer property read through its getter routine, likewise: false, with
    // nothing done, where get() would throw or reads the field itself.
    bool getInteger(HostRef object, const PropertyInfo& property, int32_t& value);
    Value call(HostRef object, const std::string& method, const std::vector<Value>& args = {});

    // Events of a control: GetEventInstance answers only for events that have a handler.
    void setHandler(HostRef control, const std::string& event, EventHandler handler);
    void clearHandler(HostRef control, const std::string& event);
    int eventLookups(const std::string& event) const;
    // Messages of exceptions that handlers threw since the last take.
    std::vector<std::string> takeHandlerErrors();

    // Windows and controls.
    // CallError for a size below 1 or one the platform refuses.
    Window& newWindow(int width, int height, uint32_t fill = 0x00000000);
    // Constructs the control (slot 0) on the window, installs the handlers (by event
    // name; CallError for an unknown one) and opens it (slot 9), so that the open routine
    // sees them. The window holds one reference until the control is closed.
    HostRef addControl(Window& window, const std::string& controlName, int left, int top, int width,
                       int height, const std::map<std::string, EventHandler>& handlers = {});
    void paint(HostRef control);         // slot 2
    void closeControl(HostRef control);  // slot 10, then the window lets it go
    Window* windowOf(HostRef control) const;
    HostRect bounds(HostRef control) const;
    void setBounds(HostRef control, int left, int top, int width, int height);

    // Pictures: 32-bit pixels 0x00RRGGBB, top-down.
    HostRef newPicture(int width, int height, uint32_t fill = 0x00FFFFFF);
    int pictureWidth(HostRef picture) const;
    int pictureHeight(HostRef picture) const;
    uint32_t* pictureBits(HostRef picture) const;  // width * height pixels, row-major
    int32_t pictureDepthAsked(HostRef picture) const;  // bpp given to newPicture, 32 otherwise
    HDC pictureDC(HostRef picture) const;
    HDC graphicsDC(HostRef graphics) const;  // the context a live Graphics draws through
    // Live pictures the module made through the newPicture service, in no order.
    std::vector<HostRef> moduleMadePictures() const;
    // lockPictureDescription calls minus unlockPictureDescription calls.
    int pictureDescriptionLocks(HostRef picture) const;

    // Debugger output written by the module (OutputDebugStringA), since the last take.
    std::string takeDebugOutput();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct ServiceTable;
    friend class Window;  // names Impl as its friend
};

// A host window: a 32-bit pixel buffer (0x00RRGGBB, top-down) with a device context whose
// origin is its top-left pixel.
class Window {
public:
    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t pixel(int x, int y) const;  // the stored dword; 0xFFFFFFFF outside
    // The pixels with every drawing call made so far (GdiFlush first, as the platform
    // may still be composing them).
    const uint32_t* bits() const;
    HDC dc() const { return dc_; }
    void fill(uint32_t colour);
    const std::vector<HostRef>& controls() const { return controls_; }
    // The caption a program showing the window gives it; empty for its own choice.
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

private:
    friend class Host;
    friend struct Host::Impl;
    Window() = default;
    int width_ = 0, height_ = 0;
    std::string title_;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    HDC dc_ = nullptr;
    uint32_t* bits_ = nullptr;
    std::vector<HostRef> controls_;
};

// Parses "Name(a as Integer, b As Picture) as Boolean" (the "as" in any case).
bool parseDeclaration(const std::string& text, std::string& name, std::vector<Parameter>& parameters,
                      ValueType& result);
ValueType parseTypeName(const std::string& text);

}  // namespace host
