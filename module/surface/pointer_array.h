// PointerArray: the growable array of pointers behind the sprite list, the image cache
// and the collision set's lists. A plain record (it lives in zero-filled instance data);
// it does not own what its slots point to.
//
// Growth: while Count >= Capacity, grow by GrowthStep slots (by Capacity when the step is
// 0, doubling), at least 16. Shrink, once per RemoveAt: with step g > 0 and more than 2g
// free slots, to (Count / g + 1) * g; with step 0 and more than 2 * Count free slots, to
// (Count / 16 + 1) * 16. All arithmetic is unsigned 32-bit.
#pragma once

#include <cassert>
#include <cstdint>

struct PointerArray {
    uint32_t GrowthStep;
    void** Items;
    uint32_t Count;
    uint32_t Capacity;

    // Slot i; requires i < Count.
    void* At(uint32_t i) const {
        assert(i < Count);
        return Items[i];
    }
    template <class T>
    T* Item(uint32_t i) const {
        return static_cast<T*>(At(i));
    }
    // Appends p. Returns false, leaving the array as it was, when storage cannot be had.
    bool Append(void* p);
    // Removes slot i (later slots keep their order), then applies the shrink rule once.
    void RemoveAt(uint32_t i);
    // Reallocates to n slots, keeping the first min(Count, n). False (unchanged) when
    // storage cannot be had.
    bool Resize(uint32_t n);
    // Frees the storage: Items none, Count and Capacity 0. GrowthStep is kept.
    void Release();
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PointerArray) == 16);
#endif
