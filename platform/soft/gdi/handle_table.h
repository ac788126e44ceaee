// Handles with generations: a handle is (generation << 20) | (slot + 1), so a handle whose
// object is gone, or any value the table never issued, is recognised without touching
// memory it does not own. Freed slots are reused only once many are free (oldest first),
// which keeps a stale handle stale for a long time.
//
// The table lends out its objects and owns none of them: remove gives the object back to
// the caller, who frees it. It is trivially destructible and starts empty without a
// constructor running, so a table in static storage serves calls made during exit too.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace soft {

template <class T>
class HandleTable {
public:
    // Registers an object; returns its new handle value (never 0), or 0 when the table is
    // full or out of memory. The tag is a small value of the caller's kept in the slot,
    // so that findTagged can tell an object's kind without touching the object.
    uintptr_t add(T* object, uint8_t tag = 0) {
        uint32_t index;
        if (freeCount_ > kReuseThreshold) {
            index = freeHead_;
            freeHead_ = slots_[index].link;
            --freeCount_;
        } else {
            if (count_ >= kMaxSlots || (count_ == capacity_ && !grow())) return 0;
            index = count_++;
            slots_[index].generation = 1;
        }
        Slot& slot = slots_[index];
        slot.object = object;
        slot.link = tag;
        return encode(index, slot.generation);
    }

    // The live object of a handle, or null for stale, bogus and null handles.
    T* find(uintptr_t handle) const {
        const Slot* slot = slotOf(handle);
        return slot ? slot->object : nullptr;
    }

    // The live object of a handle added with this tag, or null.
    T* findTagged(uintptr_t handle, uint8_t tag) const {
        const Slot* slot = slotOf(handle);
        return slot && slot->link == tag ? slot->object : nullptr;
    }

    // Retires a live handle added with this tag and gives its object back; null (and
    // nothing retired) for any other value.
    T* removeTagged(uintptr_t handle, uint8_t tag) {
        Slot* slot = const_cast<Slot*>(slotOf(handle));
        if (!slot || slot->link != tag) return nullptr;
        T* object = slot->object;
        retire(*slot);
        return object;
    }

    // Calls f(handle, object) for every live object.
    template <class F>
    void forEach(F&& f) const {
        for (uint32_t i = 0; i < count_; ++i)
            if (slots_[i].object) f(encode(i, slots_[i].generation), *slots_[i].object);
    }

private:
    static constexpr unsigned kIndexBits = 20;
    static constexpr uint32_t kMaxSlots = (1u << kIndexBits) - 1;
    static constexpr uint32_t kMaxGeneration = (1u << (31 - kIndexBits)) - 1;  // handles stay below 2^31
    static constexpr uint32_t kReuseThreshold = 1024;

    // A live slot has an object and its tag in link; a free one a null object and, in
    // link, the next free slot in the order they were freed.
    struct Slot {
        T* object;
        uint32_t generation;
        uint32_t link;
    };
    static_assert(std::is_trivially_copyable_v<Slot>);

    static uintptr_t encode(uint32_t index, uint32_t generation) {
        return (uintptr_t(generation) << kIndexBits) | (index + 1);
    }

    const Slot* slotOf(uintptr_t handle) const {
        if (handle >= (uintptr_t(1) << 31)) return nullptr;
        const uint32_t index = uint32_t(handle & ((1u << kIndexBits) - 1)) - 1;  // 0 wraps: no slot
        if (index >= count_) return nullptr;
        const Slot& slot = slots_[index];
        if (!slot.object || slot.generation != uint32_t(handle >> kIndexBits)) return nullptr;
        return &slot;
    }

    void retire(Slot& slot) {
        const uint32_t index = uint32_t(&slot - slots_);
        slot.object = nullptr;
        slot.generation = slot.generation % kMaxGeneration + 1;  // 1..kMaxGeneration
        slot.link = 0;
        if (freeCount_++ == 0) freeHead_ = index;
        else slots_[freeTail_].link = index;
        freeTail_ = index;
    }

    bool grow() {
        const uint32_t capacity = capacity_ ? 2 * capacity_ : 256;
        void* more = std::realloc(slots_, size_t(capacity) * sizeof(Slot));
        if (!more) return false;
        slots_ = static_cast<Slot*>(more);
        capacity_ = capacity;
        return true;
    }

    Slot* slots_ = nullptr;
    uint32_t count_ = 0, capacity_ = 0;
    uint32_t freeHead_ = 0, freeTail_ = 0, freeCount_ = 0;
};

}  // namespace soft
