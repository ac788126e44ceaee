// The trampolines of every (event, parameter shape), in one table made at first use.
#include "host/event_trampolines.h"

#include <array>
#include <type_traits>
#include <utility>

namespace host {
namespace {

// A shape code packs the parameter count n and the kinds (bit i set: parameter i is a
// HostRef) as (2^n - 1) + bits, so the 31 shapes of 0 to 4 parameters are 0..30.
constexpr int kShapes = (1 << (kMaxEventParameters + 1)) - 1;

constexpr int shapeCount(unsigned code) {
    int n = 0;
    while (code >= (2u << n) - 1) ++n;
    return n;
}

ArgSlot slotOf(int32_t v) { return {ArgKind::Int32, v, nullptr}; }
ArgSlot slotOf(HostRef r) { return {ArgKind::Ref, 0, r}; }

template <int Index, class... A>
void MIRQ_CDECL trampoline(HostRef control, A... args) {
    if constexpr (sizeof...(A) == 0) {
        deliverEvent(Index, control, nullptr, 0);
    } else {
        const ArgSlot slots[] = {slotOf(args)...};
        deliverEvent(Index, control, slots, static_cast<int>(sizeof...(A)));
    }
}

template <int Index, int Remaining, unsigned Bits, class... A>
void* shapeTrampoline() {
    if constexpr (Remaining == 0) {
        return reinterpret_cast<void*>(&trampoline<Index, A...>);
    } else {
        using Next = std::conditional_t<(Bits & 1u) != 0, HostRef, int32_t>;
        return shapeTrampoline<Index, Remaining - 1, (Bits >> 1), A..., Next>();
    }
}

template <size_t Entry>
void* tableEntry() {
    constexpr int index = static_cast<int>(Entry / kShapes);
    constexpr unsigned code = Entry % kShapes;
    constexpr int count = shapeCount(code);
    return shapeTrampoline<index, count, code - ((1u << count) - 1)>();
}

template <size_t... Entry>
std::array<void*, sizeof...(Entry)> makeTable(std::index_sequence<Entry...>) {
    return {tableEntry<Entry>()...};
}

const std::array<void*, kMaxEvents * kShapes>& table() {
    static const auto kTable = makeTable(std::make_index_sequence<kMaxEvents * kShapes>{});
    return kTable;
}

}  // namespace

void* eventTrampoline(int index, const std::vector<ArgKind>& parameters) {
    const int n = static_cast<int>(parameters.size());
    if (index < 0 || index >= kMaxEvents || n > kMaxEventParameters) return nullptr;
    unsigned bits = 0;
    for (int i = 0; i < n; ++i) {
        if (parameters[i] == ArgKind::Ref) bits |= 1u << i;
    }
    const unsigned code = ((1u << n) - 1) + bits;
    return table()[static_cast<size_t>(index) * kShapes + code];
}

}  // namespace host
