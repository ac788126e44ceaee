// PointerArray: growing, shrinking, removing a slot and releasing the storage.
#include "module/surface/pointer_array.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

bool PointerArray::Append(void* p) {
    while (Count >= Capacity) {
        uint32_t step = GrowthStep != 0 ? GrowthStep : Capacity;
        if (step < 16) step = 16;
        uint32_t grown = Capacity + step;
        if (grown < Capacity) return false;  // the 32-bit slot count would wrap
        if (!Resize(grown)) return false;
    }
    void** const start = block() + 1;
    if (Items + Count == start + roomFor(Capacity)) {
        // No room behind the slots: back to the block's start, where removals at the front
        // left room.
        std::memmove(start, Items, Count * sizeof(void*));
        Items = start;
        Items[-1] = start - 1;
    }
    Items[Count] = p;
    Count += 1;
    return true;
}

void PointerArray::RemoveAt(uint32_t i) {
    assert(i < Count);
    if (i < Count - 1 - i) {
        // Fewer slots before i than after: those move up one, and the slots start one later.
        void** const start = block();
        std::memmove(Items + 1, Items, i * sizeof(void*));
        Items += 1;
        Items[-1] = start;
    } else {
        std::memmove(Items + i, Items + i + 1, (Count - i - 1) * sizeof(void*));
    }
    Count -= 1;
    uint32_t slack = Capacity - Count;
    if (GrowthStep > 0) {
        if (slack > 2 * GrowthStep) Resize((Count / GrowthStep + 1) * GrowthStep);
    } else if (slack > 2 * Count) {
        Resize((Count / 16 + 1) * 16);
    }
}

bool PointerArray::Resize(uint32_t n) {
    if (n == Capacity) return true;
    void** storage = nullptr;
    if (n > 0) {
        const uint64_t slots = roomFor(n) + 1;
        if (slots > SIZE_MAX / sizeof(void*)) return false;
        void** start = static_cast<void**>(std::malloc(size_t(slots) * sizeof(void*)));
        if (start == nullptr) return false;
        start[0] = start;
        storage = start + 1;
    }
    uint32_t kept = Count < n ? Count : n;
    if (kept > 0) std::memcpy(storage, Items, kept * sizeof(void*));
    if (Items != nullptr) std::free(block());
    Items = storage;
    Capacity = n;
    Count = kept;
    return true;
}

void PointerArray::Release() {
    if (Items != nullptr) std::free(block());
    Items = nullptr;
    Count = 0;
    Capacity = 0;
}
