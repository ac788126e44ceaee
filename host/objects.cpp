// Host objects: allocation, counted references and destruction.
#include <cstdlib>
#include <cstring>

#include "host/host_impl.h"

namespace host {

// Manages host objects whose reference is the address of their own header. The live set decides
// whether a reference may be dereferenced, and a small cache of recent hits spares repeated
// lookups, so destroy has to clear both. allocate hands out an object with one reference, addRef
// and release move that count, and release calls destroy when it reaches zero. Recently destroyed
// addresses stay in freed, which lets a later release tell a double unlock from a stale reference.
ObjectHeader* Host::Impl::find(HostRef object) const {
    if (object == nullptr) return nullptr;
    const void*& slot = recent[recentSlot(object)];
    if (slot != object) {
        if (live.count(object) == 0) return nullptr;
        slot = object;
    }
    return reinterpret_cast<ObjectHeader*>(object);
}

ObjectHeader* Host::Impl::use(HostRef object) {
    ObjectHeader* header = find(object);
    // Null is a legitimate "no object" and is not counted as stale.
    if (header == nullptr && object != nullptr) ++staleReferences;
    return header;
}

HostRef Host::Impl::allocate(ObjectKind kind, int typeIndex) {
    size_t size = sizeof(ObjectHeader);
    // Instance data begins kInstanceOffset bytes into the block, the same offset dataOf adds;
    // kinds without a type get the header alone.
    if (typeIndex >= 0) size = static_cast<size_t>(kInstanceOffset) + static_cast<size_t>(types[typeIndex].dataSize);
    // calloc: the instance data arrives zero-filled.
    auto* header = static_cast<ObjectHeader*>(std::calloc(1, size));
    if (header == nullptr) return nullptr;
    header->magic = kObjectMagic;
    header->kind = kind;
    header->refCount = 1;
    header->typeIndex = typeIndex;
    auto ref = reinterpret_cast<HostRef>(header);
    live.insert(ref);
    // The allocator may reuse a destroyed object's address. Its old records must go, or they would
    // be attributed to the new object.
    freed.erase(ref);
    moduleLocks.erase(ref);
    return ref;
}

void Host::Impl::addRef(HostRef object) {
    if (ObjectHeader* header = use(object)) ++header->refCount;
}

void Host::Impl::release(HostRef object) {
    if (object == nullptr) return;
    // Uses find rather than use, because use would count every miss as stale before freed could be
    // consulted.
    ObjectHeader* header = find(object);
    if (header == nullptr) {
        if (freed.count(object) != 0) {
            ++doubleUnlocks;
        } else {
            ++staleReferences;
        }
        return;
    }
    if (--header->refCount == 0) destroy(header);
}

void Host::Impl::moduleHolds(HostRef object, int delta) {
    ObjectHeader* header = find(object);
    if (header == nullptr) return;
    // Tracks the module's share per object and in total; the reference count itself stays
    // unchanged here.
    header->moduleLocks += delta;
    moduleLockBalance += delta;
}

void Host::Impl::rememberFreed(HostRef ref) {
    // Each freeing gets its own number. If an address is freed as number 5 and again as 9, the
    // queue entry for 5 no longer matches and leaves the record for 9 in place.
    freed[ref] = ++freeings;
    freedOrder.emplace_back(ref, freeings);
    if (freedOrder.size() <= kFreedRemembered) return;
    const auto [oldest, when] = freedOrder.front();
    freedOrder.pop_front();
    // The address may have been freed again since: then its newer freeing stays.
    if (auto it = freed.find(oldest); it != freed.end() && it->second == when) freed.erase(it);
}

void Host::Impl::destroy(ObjectHeader* header) {
    auto ref = reinterpret_cast<HostRef>(header);
    // Leaves the live set and the cache before any teardown, so a lookup of this reference from
    // here on finds nothing.
    live.erase(ref);
    if (const void*& slot = recent[recentSlot(ref)]; slot == ref) slot = nullptr;
    rememberFreed(ref);
    // A nonzero balance of module holds is kept by address, since the header that carries it is
    // about to be freed.
    if (header->moduleLocks != 0) moduleLocks[ref] = header->moduleLocks;
    header->magic = 0;
    if (header->picture != nullptr) {
        releasePicture(header->picture);
        delete header->picture;
    }
    if (header->control != nullptr) {
        // The window lists its controls by reference, so the entry must be removed before the
        // memory goes.
        if (Window* window = header->control->window) {
            auto& list = window->controls_;
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (*it == ref) {
                    list.erase(it);
                    break;
                }
            }
        }
        delete header->control;
    }
    // Copied out now because both the graphics data and the header are gone by the time the source
    // is released.
    HostRef source = nullptr;
    if (header->graphics != nullptr) {
        source = header->graphics->source;
        delete header->graphics;
    }
    std::free(header);
    // Last: letting go of the source may destroy further objects.
    release(source);
}

void Host::Impl::destroyAll() {
    // Graphics first, so that no destruction reaches an object already gone.
    for (ObjectKind pass : {ObjectKind::Graphics, ObjectKind::Control, ObjectKind::Instance, ObjectKind::Picture}) {
        // Collected first, since destroy erases from live and would invalidate an iterator walking
        // it.
        std::vector<const void*> victims;
        for (const void* ref : live) {
            if (reinterpret_cast<const ObjectHeader*>(ref)->kind == pass) victims.push_back(ref);
        }
        for (const void* ref : victims) {
            ObjectHeader* header = find(static_cast<HostRef>(const_cast<void*>(ref)));
            if (header == nullptr) continue;
            // Prevents destroy from releasing the source: this pass ends every object whatever its
            // count, and a source is destroyed by the pass for its own kind.
            if (header->graphics != nullptr) header->graphics->source = nullptr;
            destroy(header);
        }
    }
}

uint8_t* Host::Impl::dataOf(ObjectHeader* header) const {
    if (header == nullptr || header->typeIndex < 0) return nullptr;
    return reinterpret_cast<uint8_t*>(header) + kInstanceOffset;
}

const TypeInfo* Host::Impl::typeOf(const ObjectHeader* header) const {
    if (header == nullptr || header->typeIndex < 0) return nullptr;
    return &types[header->typeIndex];
}

int Host::Impl::typeIndex(const std::string& name) const {
    for (size_t i = 0; i < types.size(); ++i) {
        if (types[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

HostRef Host::Impl::newInstance(int index) {
    // typeIndex answers -1 for an unknown name, which ends here as null, as does a control type.
    if (index < 0 || types[index].isControl) return nullptr;
    HostRef object = allocate(ObjectKind::Instance, index);
    if (object == nullptr) return nullptr;
    if (ObjectRoutine constructor = types[index].constructor) {
        Hold hold(*this, object);
        constructor(object);
    }
    return object;
}

}  // namespace host
