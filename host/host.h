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
#include <string>
#include <vector>

#include "module/plugin/host_interface.h"

namespace host {

// Parsed from declaration texts and property records.
enum class ValueType { None, Integer, Boolean, Picture, Sprite, Graphics, Object };

const char* valueTypeName(ValueType type);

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
};

struct EventInfo {
    std::string declaration;
    std::string name;
    std::vector<Parameter> parameters;
    int32_t token = 0;  // the host-owned word the host wrote at registration
    int index = 0;      // position in the host's table of events of all types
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

// Handler of an event: receives the control and the event's arguments.
using EventHandler = std::function<void(HostRef control, const std::vector<Value>& args)>;

struct HostOptions {
    std::string modulePath;  // empty: SpriteSurface next to the running program
    bool runtime = true;     // MIRQinRuntime
    std::set<std::string> missingServices;  // names the resolver answers with null
};

class Host {
public:
    explicit Host(HostOptions options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host* current();
    // The resolver handed to the module's entry, for tests that call the module's core
    // directly (bitmap layer tests). Host engineer: please implement in host/*.cpp.
    static ServiceResolver resolver();
    bool loaded() const;             // the module was found and its entry ran
    const std::string& loadError() const;

    // What the module registered, in registration order.
    const std::vector<TypeInfo>& types() const;
    const TypeInfo* type(const std::string& name) const;
    const TypeInfo* typeOf(HostRef object) const;
    int32_t announcedVersion() const;  // from RegisterPluginVersion, -1 if never called
    // Raw records as the module handed them (for checking them byte by byte).
    const ClassDefinition* classRecord(const std::string& name) const;
    const ControlDefinition* controlRecord(const std::string& name) const;

    // Mode and faults.
    void setRuntime(bool runtime);
    void setServiceMissing(const std::string& name, bool missing);
    // Number of times the module asked the resolver for a name.
    int lookups(const std::string& name) const;

    // Objects. Every new object starts with one reference, the caller's.
    HostRef newInstance(const std::string& className);
    void lock(HostRef object);
    void unlock(HostRef object);
    int32_t refCount(HostRef object) const;  // 0 for an object that is gone
    bool alive(HostRef object) const;
    ObjectKind kind(HostRef object) const;
    uint8_t* instanceData(HostRef object) const;
    // Locks the module took through MIRQLockObject minus those it gave back.
    int64_t moduleLocks(HostRef object) const;
    int64_t moduleLockBalance() const;
    // Unlocks of an object with no reference left (a fault of whoever unlocked).
    int doubleUnlocks() const;
    size_t liveObjects() const;

    // Generic access through the registration records.
    Value get(HostRef object, const std::string& property);
    void set(HostRef object, const std::string& property, const Value& value);
    Value call(HostRef object, const std::string& method, const std::vector<Value>& args = {});

    // Events of a control: GetEventInstance answers only for events that have a handler.
    void setHandler(HostRef control, const std::string& event, EventHandler handler);
    void clearHandler(HostRef control, const std::string& event);
    int eventLookups(const std::string& event) const;

    // Windows and controls.
    Window& newWindow(int width, int height, uint32_t fill = 0x00000000);
    // Constructs the control (slot 0) on the window and opens it (slot 9). The window
    // holds one reference until the control is closed.
    HostRef addControl(Window& window, const std::string& controlName, int left, int top, int width,
                       int height);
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

    // Debugger output written by the module (OutputDebugStringA), since the last take.
    std::string takeDebugOutput();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct ServiceTable;
};

// A host window: a 32-bit pixel buffer (0x00RRGGBB, top-down) with a device context whose
// origin is its top-left pixel.
class Window {
public:
    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t pixel(int x, int y) const;
    const uint32_t* bits() const { return bits_; }
    HDC dc() const { return dc_; }
    void fill(uint32_t colour);
    const std::vector<HostRef>& controls() const { return controls_; }

private:
    friend class Host;
    friend struct Host::Impl;
    Window() = default;
    int width_ = 0, height_ = 0;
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
