// PointerArray: the growable array of pointers behind the sprite list, the image cache
// and the collision set's lists. A plain record (it lives in zero-filled instance data);
// it does not own what its slots point to.
//
// Growth: while Count >= Capacity, grow by GrowthStep slots (by Capacity when the step is
// 0, doubling), at least 16. Shrink, once per RemoveAt: with step g > 0 and more than 2g
// free slots, to (Count / g + 1) * g; with step 0 and more than 2 * Count free slots, to
// (Count / 16 + 1) * 16. All arithmetic is unsigned 32-bit.
//
// Storage: Items points into a block of its own making, so that a slot removed near the
// front costs as little as one near the back (RemoveAt moves the shorter side). The slot
// before Items holds the block's address; the block has room for half as many slots again
// as Capacity, behind Items, so that appending after removals at the front seldom has to
// move the slots back to the block's start. Only slots 0 to Count - 1 are to be read, and
// only PointerArray allocates or frees Items.
//
//   block: [block address at Items[-1]] [slots 0 .. Count - 1] [room ...]
//                                        ^ Items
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
    // The first slot of first .. end - 1 found whose item satisfies match, or -1. The search
    // runs from both ends at once, so an item near either end is found at once.
    template <class Match>
    int64_t FindFromEnds(Match match, uint32_t first = 0, uint32_t end = UINT32_MAX) const {
        for (uint32_t back = end < Count ? end : Count; first < back; ++first) {
            if (match(Items[--back])) return back;
            if (first < back && match(Items[first])) return first;
        }
        return -1;
    }
    int64_t Find(const void* p, uint32_t first = 0, uint32_t end = UINT32_MAX) const {
        return FindFromEnds([p](const void* item) { return item == p; }, first, end);
    }
    // Appends p. Returns false, leaving the array as it was, when storage cannot be had.
    bool Append(void* p);
    // Removes slot i (the others keep their order), then applies the shrink rule once.
    void RemoveAt(uint32_t i);
    // Reallocates to n slots, keeping the first min(Count, n). False (unchanged) when
    // storage cannot be had.
    bool Resize(uint32_t n);
    // Frees the storage: Items none, Count and Capacity 0. GrowthStep is kept.
    void Release();

private:
    void** block() const { return static_cast<void**>(Items[-1]); }
    // The slots the block holds for a Capacity of n.
    static uint64_t roomFor(uint32_t n) { return uint64_t{n} + n / 2; }
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PointerArray) == 16);
#endif
