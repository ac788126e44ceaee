// PointerArray: growing, shrinking, removing a slot and releasing the storage.
#include "module/surface/pointer_array.h"

#include <cassert>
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
    Items[Count] = p;
    Count += 1;
    return true;
}

void PointerArray::RemoveAt(uint32_t i) {
    assert(i < Count);
    std::memmove(Items + i, Items + i + 1, (Count - i - 1) * sizeof(void*));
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
        if (n > SIZE_MAX / sizeof(void*)) return false;
        storage = static_cast<void**>(std::malloc(size_t{n} * sizeof(void*)));
        if (storage == nullptr) return false;
    }
    uint32_t kept = Count < n ? Count : n;
    if (kept > 0) std::memcpy(storage, Items, kept * sizeof(void*));
    std::free(Items);
    Items = storage;
    Capacity = n;
    Count = kept;
    return true;
}

void PointerArray::Release() {
    std::free(Items);
    Items = nullptr;
    Count = 0;
    Capacity = 0;
}
