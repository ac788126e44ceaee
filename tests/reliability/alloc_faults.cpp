// The module's allocations failed on demand: malloc and the nothrow new, hooked and counted.
#include "tests/reliability/alloc_faults.h"

// ThreadSanitizer's runtime defines the allocation functions itself: there is nothing to
// replace them with.
#if defined(__SANITIZE_THREAD__)
#define SS_ALLOC_HOOKS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SS_ALLOC_HOOKS 0
#endif
#endif
#if !defined(SS_ALLOC_HOOKS) && !defined(_WIN32)
// On Windows the macro stays undefined, which #if reads as 0, so the stubs at the end are built.
#define SS_ALLOC_HOOKS 1
#endif

#if SS_ALLOC_HOOKS

#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define SS_HOOK_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SS_HOOK_MALLOC 0
#endif
#endif
#ifndef SS_HOOK_MALLOC
#define SS_HOOK_MALLOC 1
#endif

// The C library's own entry to its allocator; calling malloc from the hook would recurse.
extern "C" void* __libc_malloc(size_t size);

namespace {

// The watched module's mapped address range; empty when none is watched.
std::atomic<uintptr_t> gLow{0}, gHigh{0};
// Calls left until the failure; 0 means that none is armed.
std::atomic<int> gCountdown{0};
std::atomic<long long> gSeen{0};

// The range is half-open, so with both bounds at 0 no address matches.
bool fromModule(const void* returnAddress) {
    const auto a = reinterpret_cast<uintptr_t>(returnAddress);
    return a >= gLow.load(std::memory_order_relaxed) && a < gHigh.load(std::memory_order_relaxed);
}

// Counts an allocation of the module; true when it is the one that must fail.
bool failHere(const void* returnAddress) {
    if (!fromModule(returnAddress)) return false;
    gSeen.fetch_add(1, std::memory_order_relaxed);
    int left = gCountdown.load(std::memory_order_relaxed);
    while (left > 0) {
        // The exchange gives each number to one thread; if another thread got there first, left is
        // reloaded and tried again. Armed with 2, the first call takes 2 to 1 and passes, the
        // second takes 1 to 0 and fails.
        if (gCountdown.compare_exchange_weak(left, left - 1)) return left == 1;
    }
    return false;
}

struct Search {
    const char* path;
    uintptr_t low, high;
};

// Returning 0 lets dl_iterate_phdr go on to the next object; 1 stops it.
int findMapping(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    if (info->dlpi_name == nullptr || std::strcmp(info->dlpi_name, search->path) != 0) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        // p_memsz covers zero-initialized data too, which p_filesz would leave out.
        const uintptr_t end = start + segment.p_memsz;
        if (search->low == 0 || start < search->low) search->low = start;
        if (end > search->high) search->high = end;
    }
    return 1;
}

}  // namespace

#if SS_HOOK_MALLOC
extern "C" void* malloc(size_t size) {
    // The return address must be read in the hook itself; inside failHere it would point back
    // here.
    if (failHere(__builtin_return_address(0))) return nullptr;
    return __libc_malloc(size);
}
#endif

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    if (failHere(__builtin_return_address(0))) return nullptr;
    // The function is noexcept, so an escaping exception would end the program. A malloc made by
    // the throwing new has its caller outside the module and is not counted twice.
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    if (failHere(__builtin_return_address(0))) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace alloc_faults {

bool available() { return true; }

// The path must equal the loader's name for the module exactly. Without a match the range stays
// empty and the result is false.
bool watchModule(const std::string& path) {
    Search search{path.c_str(), 0, 0};
    dl_iterate_phdr(&findMapping, &search);
    gLow = search.low;
    gHigh = search.high;
    return search.high > search.low;
}

void failAllocation(int nth) { gCountdown = nth > 0 ? nth : 0; }
int pending() { return gCountdown.load(); }
long long seen() { return gSeen.load(); }

// gSeen keeps its total, so callers compare differences.
void stopWatching() {
    gCountdown = 0;
    gLow = 0;
    gHigh = 0;
}

}  // namespace alloc_faults

#else

namespace alloc_faults {
// Lets callers skip the memory faults at run time instead of needing their own #if.
bool available() { return false; }
bool watchModule(const std::string&) { return false; }
void failAllocation(int) {}
int pending() { return 0; }
long long seen() { return 0; }
void stopWatching() {}
}  // namespace alloc_faults

#endif
