// The host's life (loading the module, tearing down) and the generic access to objects.
//
// Objects are reached through what the module registered; no class or control is known by name.
#include "host/host.h"

#include <algorithm>
#include <cstring>

#include "host/host_impl.h"

namespace host {
namespace {

// Live hosts, the most recent last; the last one is current.
std::vector<Host*>& hostStack() {
    // Made on first use, so a host constructed during static initialisation still finds a ready
    // list.
    static std::vector<Host*> gLiveHosts;
    return gLiveHosts;
}

// Bytes a direct-access property occupies in the instance data. get and set copy exactly this
// many, so the widths here and the copies there must change together.
int32_t fieldWidth(ValueType type) {
    switch (type) {
        case ValueType::Integer: return 4;
        case ValueType::Boolean: return 1;
        default: return static_cast<int32_t>(sizeof(HostRef));
    }
}

// Keeps the declared type on the result: a Boolean getter's byte comes back as a Boolean value,
// not as an Integer.
Value valueOf(ValueType type, const CallResult& r) {
    switch (argKindOf(type)) {
        case ArgKind::Int32: return Value{type, r.integer, nullptr};
        default: return Value::object(r.ref, type);
    }
}

// Checks that a value fits a slot of the declared type and turns it into an argument;
// what() names the slot in an error, and is called only then.
template <class What>
ArgSlot argumentFor(const HostState& s, ValueType declared, const Value& v, const What& what) {
    // Integer and Boolean values may stand in for each other; a value of another type is treated
    // as a reference.
    const bool numeric = v.type == ValueType::Integer || v.type == ValueType::Boolean;
    if (argKindOf(declared) == ArgKind::Int32) {
        if (!numeric) {
            throw CallError(what() + " expects " + valueTypeName(declared) + ", not " + valueTypeName(v.type));
        }
        // A Boolean is reduced to 0 or 1 here because set stores only its low byte: 256 would
        // otherwise be written as 0.
        const int32_t n = declared == ValueType::Boolean ? (v.integer != 0 ? 1 : 0) : v.integer;
        return {ArgKind::Int32, n, nullptr};
    }
    if (numeric) throw CallError(what() + " expects " + valueTypeName(declared) + ", not " + valueTypeName(v.type));
    // A null reference fits every reference type and skips the checks below.
    if (v.ref != nullptr) {
        const ObjectHeader* h = s.find(v.ref);
        if (h == nullptr) throw CallError(what() + " was given a dead or unknown object");
        bool fits = true;
        switch (declared) {
            case ValueType::Picture: fits = h->kind == ObjectKind::Picture; break;
            case ValueType::Graphics: fits = h->kind == ObjectKind::Graphics; break;
            case ValueType::Object: break;
            default: {  // a registered type of that name
                const TypeInfo* t = s.typeOf(h);
                // For a declared Sprite the object's registered type must be named exactly
                // "Sprite"; an object without a registered type does not fit.
                fits = t != nullptr && t->name == valueTypeName(declared);
            }
        }
        if (!fits) throw CallError(what() + " expects a " + valueTypeName(declared));
    }
    return {ArgKind::Ref, 0, v.ref};
}

// The instance data field of a direct-access property, or CallError.
uint8_t* fieldOf(HostState& s, HostRef object, const TypeInfo& type, const PropertyInfo& p) {
    // The width is taken from the size instead of being added to param, so a huge param cannot
    // overflow. With 12 bytes of data an Integer may start at 0 to 8; 9 is refused.
    if (p.param < 0 || p.param > type.dataSize - fieldWidth(p.type)) {
        throw CallError(type.name + "." + p.name + ": field at byte " + std::to_string(p.param) +
                        " is outside the instance data");
    }
    // The object is not checked again, so callers must have established that it is live, as get
    // and set do through targetType.
    return s.dataOf(s.find(object)) + p.param;
}

}  // namespace

Host* Host::current() { return hostStack().empty() ? nullptr : hostStack().back(); }

ServiceTable::Impl* ServiceTable::current() {
    // Null when no host is alive, so callers must test the result.
    Host* h = Host::current();
    return h != nullptr ? h->impl_.get() : nullptr;
}

// A module that cannot be found or loaded does not throw: the host stays usable as an object, with
// loaded() false and the reason in loadError().
Host::Host(HostOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    // Must come before the module's entry runs, since services called from there find their host
    // through current().
    hostStack().push_back(this);
    // Started before loading, so that text the module writes from its entry is captured as well.
    Impl::startDebugCapture();
    if (!impl_->options.loadModule) {
        impl_->loadError = "no module was to be loaded";
        return;
    }
    if (impl_->options.linkedEntry != nullptr) {
        // A linked entry is called directly and no library is loaded, so modulePath is not looked
        // at.
        impl_->options.linkedEntry(resolver());
        impl_->loaded = true;
        return;
    }
    std::string path = impl_->options.modulePath;
    // A path given in the options is used as it stands; the default search runs only for an empty
    // one.
    if (path.empty() && !ModuleLibrary::findDefault(path, impl_->loadError)) return;
    if (!impl_->module.load(path, impl_->loadError)) return;
    impl_->module.entry()(resolver());
    impl_->loaded = true;
}

Host::~Host() {
    // This host is current while it tears down: its module calls land here.
    auto& stack = hostStack();
    // Hosts may die in any order. With A and B alive and A dying, the list goes from A, B to B, A
    // for the teardown, and the final pop_back leaves B current again.
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    stack.push_back(this);

    for (auto& window : impl_->windows) {
        // Reads the list afresh on each pass, because closing a control may change it; an iterator
        // could be left dangling.
        while (!window->controls_.empty()) {
            HostRef control = window->controls_.back();
            // An exception leaving a destructor would end the program, so a CallError from one
            // control is swallowed and the next one is closed.
            try {
                closeControl(control);
            } catch (const CallError&) {
            }
            auto& list = window->controls_;
            // Without this a control that refuses to close would stay at the back and the loop
            // would never end. The comparison keeps a different control, now last, from being
            // dropped unclosed.
            if (!list.empty() && list.back() == control) list.pop_back();  // closing failed
        }
    }
    impl_->destroyAll();
    for (auto& window : impl_->windows) impl_->releaseWindow(*window);
    impl_->windows.clear();
    // The getters, setters and method routines in the type records point into the module, so it
    // goes only after the objects and windows.
    impl_->module.unload();
    // Ends after the unload, so text written while the module goes is still caught; it lands in
    // this host's buffer because the host is still on the stack.
    Impl::stopDebugCapture();
    stack.pop_back();
}

bool Host::loaded() const { return impl_->loaded; }
const std::string& Host::loadError() const { return impl_->loadError; }
const std::string& Host::moduleCopyPath() const { return impl_->module.copyPath(); }

const std::vector<TypeInfo>& Host::types() const { return impl_->types; }

const TypeInfo* Host::type(const std::string& name) const {
    const int index = impl_->typeIndex(name);
    // The pointer leads into the types vector and does not survive a reallocation of it.
    return index >= 0 ? &impl_->types[index] : nullptr;
}

const TypeInfo* Host::typeOf(HostRef object) const { return impl_->typeOf(impl_->find(object)); }

int32_t Host::announcedVersion() const { return impl_->version; }

const ClassDefinition* Host::classRecord(const std::string& name) const {
    const int index = impl_->typeIndex(name);
    // classRecords and controlRecords run parallel to types, so one index serves all three and
    // they must grow together.
    return index >= 0 ? impl_->classRecords[index] : nullptr;
}

const ControlDefinition* Host::controlRecord(const std::string& name) const {
    const int index = impl_->typeIndex(name);
    return index >= 0 ? impl_->controlRecords[index] : nullptr;
}

const std::vector<std::string>& Host::registrationProblems() const { return impl_->problems; }

void Host::setRuntime(bool runtime) { impl_->runtime = runtime; }

void Host::setServiceMissing(const std::string& name, bool missing) {
    if (missing) {
        impl_->missing.insert(name);
    } else {
        impl_->missing.erase(name);
    }
}

int Host::lookups(const std::string& name) const {
    auto it = impl_->lookups.find(name);
    return it != impl_->lookups.end() ? it->second : 0;
}

HostRef Host::newInstance(const std::string& className) {
    const int index = impl_->typeIndex(className);
    // Controls are refused here with the same message as unknown names.
    if (index < 0 || impl_->types[index].isControl) throw CallError("no class " + className);
    return impl_->newInstance(index);
}

void Host::lock(HostRef object) { impl_->addRef(object); }
void Host::unlock(HostRef object) { impl_->release(object); }

int32_t Host::refCount(HostRef object) const {
    const ObjectHeader* header = impl_->find(object);
    // A dead or unknown object reads as 0 instead of throwing, so the count can be asked after the
    // last release.
    return header != nullptr ? header->refCount : 0;
}

bool Host::alive(HostRef object) const { return impl_->find(object) != nullptr; }

ObjectKind Host::kind(HostRef object) const {
    const ObjectHeader* header = impl_->find(object);
    if (header == nullptr) throw CallError("kind: a dead or unknown object");
    return header->kind;
}

uint8_t* Host::instanceData(HostRef object) const { return impl_->dataOf(impl_->find(object)); }

int64_t Host::moduleLocks(HostRef object) const {
    if (const ObjectHeader* header = impl_->find(object)) return header->moduleLocks;
    auto it = impl_->moduleLocks.find(object);
    return it != impl_->moduleLocks.end() ? it->second : 0;
}

int64_t Host::moduleLockBalance() const { return impl_->moduleLockBalance; }
int Host::doubleUnlocks() const { return impl_->doubleUnlocks; }
int Host::staleReferences() const { return impl_->staleReferences; }
size_t Host::liveObjects() const { return impl_->live.size(); }
size_t Host::freedRemembered() const { return impl_->freed.size(); }

// The registered type of a live instance or control, or CallError; what the caller does
// ("set X") names it in the error, built only then.
static const TypeInfo& targetType(const HostState& s, HostRef object, const char* verb, const std::string& member) {
    const ObjectHeader* header = s.find(object);
    if (header == nullptr) throw CallError(verb + (" " + member) + ": a dead or unknown object");
    // Pictures and graphics are live objects but have no registered type, hence an error of their
    // own.
    const TypeInfo* type = s.typeOf(header);
    if (type == nullptr) throw CallError(verb + (" " + member) + ": a picture or graphics object has no members");
    return *type;
}

// Reads a property in one of two ways: straight from the instance data when the record says so,
// otherwise through the module's getter. For a direct read param is a byte offset; for a getter it
// is passed along as an argument.
Value Host::get(HostRef object, const std::string& property) {
    const TypeInfo& type = targetType(*impl_, object, "get", property);
    const PropertyInfo* p = type.property(property);
    if (p == nullptr) throw CallError(type.name + " has no property " + property);
    if (p->directGet) {
        const uint8_t* field = fieldOf(*impl_, object, type, *p);
        switch (argKindOf(p->type)) {
            case ArgKind::Int32: {
                int32_t n = 0;
                if (p->type == ValueType::Boolean) {
                    // Only one byte belongs to a Boolean; reading four would mix in the
                    // neighbouring fields.
                    n = field[0];
                } else {
                    // Copied bytewise, because the offset comes from the record and need not be
                    // aligned for an int32_t.
                    std::memcpy(&n, field, sizeof n);
                }
                return Value{p->type, n, nullptr};
            }
            default: {
                HostRef ref = nullptr;
                std::memcpy(&ref, field, sizeof ref);
                return Value::object(ref, p->type);
            }
        }
    }
    if (p->getter == nullptr) throw CallError(type.name + "." + property + " cannot be read");
    // Lasts until the function returns, so it covers both the getter call and the conversion of
    // its result.
    Impl::Hold hold(*impl_, object);
    return valueOf(p->type, callRoutine(p->getter, object, {ArgSlot{ArgKind::Int32, p->param, nullptr}},
                                        resultKindOf(p->type)));
}

void Host::set(HostRef object, const std::string& property, const Value& value) {
    const TypeInfo& type = targetType(*impl_, object, "set", property);
    const PropertyInfo* p = type.property(property);
    if (p == nullptr) throw CallError(type.name + " has no property " + property);
    // Checked before anything is written, so a rejected value leaves the property as it was. A
    // value of the wrong type is therefore reported even if the property cannot be written at all.
    const ArgSlot arg = argumentFor(*impl_, p->type, value, [&] { return type.name + "." + property; });
    if (p->directSet) {
        uint8_t* field = fieldOf(*impl_, object, type, *p);
        if (p->type == ValueType::Boolean) {
            // argumentFor has already made this 0 or 1, so the narrowing loses nothing.
            field[0] = static_cast<uint8_t>(arg.integer);
        } else if (arg.kind == ArgKind::Int32) {
            std::memcpy(field, &arg.integer, sizeof arg.integer);
        } else {
            std::memcpy(field, &arg.ref, sizeof arg.ref);  // a raw store: the module takes no lock
        }
        return;
    }
    if (p->setter == nullptr) throw CallError(type.name + "." + property + " cannot be written");
    Impl::Hold hold(*impl_, object);
    // The setter receives the object, then param, then the value, so one routine can serve several
    // properties and tell them apart by param.
    callRoutine(p->setter, object, {ArgSlot{ArgKind::Int32, p->param, nullptr}, arg}, ResultKind::Void);
}

// The object's header when p is a property of the object's own type, else null.
static ObjectHeader* ownerOf(const HostState& s, HostRef object, const PropertyInfo& p) {
    ObjectHeader* header = s.find(object);
    const TypeInfo* type = s.typeOf(header);
    if (type == nullptr || type->properties.empty() || &p < type->properties.data() ||
        &p >= type->properties.data() + type->properties.size()) {
        return nullptr;
    }
    return header;
}

bool Host::getInteger(HostRef object, const PropertyInfo& p, int32_t& value) {
    ObjectHeader* header = ownerOf(*impl_, object, p);
    if (header == nullptr || p.type != ValueType::Integer || p.directGet || p.getter == nullptr) return false;
    ++header->refCount;  // held for the call, as get() holds it
    value = reinterpret_cast<int32_t(MIRQ_CDECL*)(HostRef, int32_t)>(p.getter)(object, p.param);
    impl_->release(object);
    return true;
}

bool Host::setInteger(HostRef object, const PropertyInfo& p, int32_t value) {
    ObjectHeader* header = ownerOf(*impl_, object, p);
    if (header == nullptr || p.type != ValueType::Integer || p.directSet || p.setter == nullptr) return false;
    // Held for the call, as set() holds it: the routine may let go of the last other reference.
    ++header->refCount;
    reinterpret_cast<void(MIRQ_CDECL*)(HostRef, int32_t, int32_t)>(p.setter)(object, p.param, value);
    impl_->release(object);
    return true;
}

// Checks the target, the method and each argument before entering the module, so a CallError
// raised by these checks means the routine has not run.
Value Host::call(HostRef object, const std::string& method, const std::vector<Value>& args) {
    const TypeInfo& type = targetType(*impl_, object, "call", method);
    const MethodInfo* m = type.method(method);
    if (m == nullptr) throw CallError(type.name + " has no method " + method);
    const auto what = [&] { return type.name + "." + m->name; };  // built only for an error
    // Without a parsed declaration the signature is unknown, and a guessed one would call through
    // a wrong function type.
    if (!m->parsed || m->routine == nullptr) throw CallError(what() + " cannot be called (\"" + m->declaration + "\")");
    // The slots decide the C signature in callRoutine, so a missing or extra argument would select
    // a different function type, not merely pass a wrong value.
    if (args.size() != m->parameters.size()) {
        throw CallError(what() + " takes " + std::to_string(m->parameters.size()) + " argument(s), not " +
                        std::to_string(args.size()));
    }
    std::vector<ArgSlot> slots;
    for (size_t i = 0; i < args.size(); ++i) {
        slots.push_back(argumentFor(*impl_, m->parameters[i].type, args[i],
                                    [&] { return what() + " argument " + m->parameters[i].name; }));
    }
    Impl::Hold hold(*impl_, object);
    const CallResult r = callRoutine(m->routine, object, slots, resultKindOf(m->result));
    if (m->result == ValueType::None) return Value::none();
    // Integer and Boolean results pass here too, with r.ref still null.
    impl_->moduleHolds(r.ref, -1);  // a reference result passes from the module to the caller
    return valueOf(m->result, r);
}

HostRef Host::newPicture(int width, int height, uint32_t fill) { return impl_->newPicture(width, height, 32, fill); }

int Host::pictureWidth(HostRef picture) const {
    // A dead object, or one that is not a picture, gives 0; the other picture accessors answer 0
    // or null in the same way.
    const ObjectHeader* h = impl_->find(picture);
    return h != nullptr && h->picture != nullptr ? h->picture->width : 0;
}

int Host::pictureHeight(HostRef picture) const {
    const ObjectHeader* h = impl_->find(picture);
    return h != nullptr && h->picture != nullptr ? h->picture->height : 0;
}

uint32_t* Host::pictureBits(HostRef picture) const {
    const ObjectHeader* h = impl_->find(picture);
    if (h == nullptr || h->picture == nullptr) return nullptr;
    // GDI may batch drawing calls; flushing completes them before the caller touches the pixels
    // directly.
    GdiFlush();
    return h->picture->bits;
}

int32_t Host::pictureDepthAsked(HostRef picture) const {
    const ObjectHeader* h = impl_->find(picture);
    return h != nullptr && h->picture != nullptr ? h->picture->depthAsked : 0;
}

HDC Host::pictureDC(HostRef picture) const {
    const ObjectHeader* h = impl_->find(picture);
    return h != nullptr && h->picture != nullptr ? h->picture->dc : nullptr;
}

std::vector<HostRef> Host::liveObjectsOf(const std::string& typeName) const {
    std::vector<HostRef> found;
    const int index = impl_->typeIndex(typeName);
    // An unknown type name gives an empty list, not an error.
    if (index < 0) return found;
    for (const void* ref : impl_->live) {
        // The live set holds the references themselves, and each one is the address of its
        // ObjectHeader.
        const auto* h = static_cast<const ObjectHeader*>(ref);
        if (h->typeIndex == index) found.push_back(static_cast<HostRef>(const_cast<void*>(ref)));
    }
    return found;
}

std::vector<HostRef> Host::moduleMadePictures() const {
    std::vector<HostRef> made;
    for (const void* ref : impl_->live) {
        const auto* h = static_cast<const ObjectHeader*>(ref);
        // The test on picture comes first because other kinds of object have none.
        if (h->picture != nullptr && h->picture->madeForModule) made.push_back(static_cast<HostRef>(const_cast<void*>(ref)));
    }
    return made;
}

HDC Host::graphicsDC(HostRef graphics) const {
    const ObjectHeader* h = impl_->find(graphics);
    return h != nullptr && h->graphics != nullptr ? h->graphics->dc : nullptr;
}

int Host::pictureDescriptionLocks(HostRef picture) const {
    const ObjectHeader* h = impl_->find(picture);
    return h != nullptr && h->picture != nullptr ? h->picture->descriptionLocks : 0;
}

// Names must match exactly, including case, unlike type names in declarations. With duplicates the
// first registered wins, and the pointer is valid only while the vector is unchanged; method and
// event work alike.
const PropertyInfo* TypeInfo::property(const std::string& n) const {
    for (const PropertyInfo& p : properties) {
        if (p.name == n) return &p;
    }
    return nullptr;
}

const MethodInfo* TypeInfo::method(const std::string& n) const {
    for (const MethodInfo& m : methods) {
        if (m.name == n) return &m;
    }
    return nullptr;
}

const EventInfo* TypeInfo::event(const std::string& n) const {
    for (const EventInfo& e : events) {
        if (e.name == n) return &e;
    }
    return nullptr;
}

}  // namespace host
