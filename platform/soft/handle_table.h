// Handles with generations: a handle is (generation << 20) | (slot + 1), so a handle whose
// object is gone, or any value the table never issued, is recognised without touching
// memory it does not own. Freed slots are reused only once many are free (oldest first),
// which keeps a stale handle stale for a long time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace soft {

template <class T>
class HandleTable {
public:
    // Takes ownership; returns the new handle value (never 0), or 0 when the table is full.
    // The tag is a small value of the caller's kept beside the object, so that findTagged
    // can tell an object's kind without touching the object.
    uintptr_t add(std::unique_ptr<T> object, uint8_t tag = 0) {
        uint32_t index;
        if (free_.size() > kReuseThreshold) {
            index = free_.front();
            free_.pop_front();
        } else {
            if (slots_.size() >= kMaxSlots) return 0;
            index = static_cast<uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        Slot& slot = slots_[index];
        slot.object = std::move(object);
        slot.tag = tag;
        return encode(index, slot.generation);
    }

    // The live object of a handle, or null for stale, bogus and null handles.
    T* find(uintptr_t handle) const {
        const Slot* slot = slotOf(handle);
        return slot ? slot->object.get() : nullptr;
    }

    // The live object of a handle added with this tag, or null.
    T* findTagged(uintptr_t handle, uint8_t tag) const {
        const Slot* slot = slotOf(handle);
        return slot && slot->tag == tag ? slot->object.get() : nullptr;
    }

    // Destroys the object of a live handle; false for any other value.
    bool remove(uintptr_t handle) {
        Slot* slot = const_cast<Slot*>(slotOf(handle));
        if (!slot) return false;
        slot->object.reset();
        slot->generation = slot->generation % kMaxGeneration + 1;  // 1..kMaxGeneration
        free_.push_back(static_cast<uint32_t>(slot - slots_.data()));
        return true;
    }

    // Calls f(handle, object) for every live object.
    template <class F>
    void forEach(F&& f) const {
        for (uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].object) f(encode(i, slots_[i].generation), *slots_[i].object);
    }

private:
    static constexpr unsigned kIndexBits = 20;
    static constexpr uint32_t kMaxSlots = (1u << kIndexBits) - 1;
    static constexpr uint32_t kMaxGeneration = (1u << (31 - kIndexBits)) - 1;  // handles stay below 2^31
    static constexpr size_t kReuseThreshold = 1024;

    struct Slot {
        uint32_t generation = 1;
        uint8_t tag = 0;
        std::unique_ptr<T> object;
    };

    static uintptr_t encode(uint32_t index, uint32_t generation) {
        return (uintptr_t(generation) << kIndexBits) | (index + 1);
    }

    const Slot* slotOf(uintptr_t handle) const {
        if (handle == 0 || handle >= (uintptr_t(1) << 31)) return nullptr;
        uint32_t index = uint32_t(handle & ((1u << kIndexBits) - 1));
        uint32_t generation = uint32_t(handle >> kIndexBits);
        if (index == 0 || index > slots_.size()) return nullptr;
        const Slot& slot = slots_[index - 1];
        if (!slot.object || slot.generation != generation) return nullptr;
        return &slot;
    }

    std::vector<Slot> slots_;
    std::deque<uint32_t> free_;
};

}  // namespace soft
