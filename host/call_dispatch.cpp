// Calling a module routine through a function pointer of its exact C signature.
#include "host/call_dispatch.h"

#include <cassert>
#include <type_traits>
#include <utility>

namespace host {
namespace {

// Turns argument kinds known only at run time into a call through a matching C function type.
// callRoutine picks an instance of dispatch by result kind, dispatch adds one parameter type per
// slot until its pack is as long as the list, and invoke casts the pointer to that signature and
// unpacks the slots through argument. argKindOf and resultKindOf give the kinds for declared value
// types.
template <class T>
T argument(const ArgSlot& slot);
template <>
int32_t argument<int32_t>(const ArgSlot& slot) {
    return slot.integer;
}
template <>
HostRef argument<HostRef>(const ArgSlot& slot) {
    return slot.ref;
}

template <class R, class... A, size_t... I>
CallResult invoke(void* routine, HostRef self, const ArgSlot* args, std::index_sequence<I...>) {
    using Routine = R(MIRQ_CDECL*)(HostRef, A...);
    auto fn = reinterpret_cast<Routine>(routine);
    CallResult out;
    if constexpr (std::is_void_v<R>) {
        fn(self, argument<A>(args[I])...);
    } else if constexpr (std::is_same_v<R, HostRef>) {
        out.ref = fn(self, argument<A>(args[I])...);
    } else {
        out.integer = static_cast<int32_t>(fn(self, argument<A>(args[I])...));
    }
    return out;
}

// Grows the parameter pack A one argument kind at a time until it matches args.
template <class R, class... A>
CallResult dispatch(void* routine, HostRef self, const std::vector<ArgSlot>& args) {
    constexpr size_t bound = sizeof...(A);
    // Slots of kinds Int32 and Ref go through dispatch<R>, then dispatch<R, int32_t>, then
    // dispatch<R, int32_t, HostRef>, where bound is 2 and the call is made.
    if (args.size() == bound) return invoke<R, A...>(routine, self, args.data(), std::index_sequence_for<A...>{});
    // Stops the compiler from instantiating ever longer packs.
    if constexpr (bound < kMaxCallArguments) {
        if (args[bound].kind == ArgKind::Int32) return dispatch<R, A..., int32_t>(routine, self, args);
        return dispatch<R, A..., HostRef>(routine, self, args);
    } else {
        assert(false && "more arguments than kMaxCallArguments");
        return {};
    }
}

using Dispatcher = CallResult (*)(void*, HostRef, const std::vector<ArgSlot>&);

// Indexed by ResultKind.
constexpr Dispatcher kDispatchers[] = {
    &dispatch<void>,
    &dispatch<int32_t>,
    &dispatch<uint8_t>,
    &dispatch<HostRef>,
};

}  // namespace

ArgKind argKindOf(ValueType type) {
    return type == ValueType::Integer || type == ValueType::Boolean ? ArgKind::Int32 : ArgKind::Ref;
}

ResultKind resultKindOf(ValueType type) {
    switch (type) {
        case ValueType::None: return ResultKind::Void;
        case ValueType::Integer: return ResultKind::Int32;
        case ValueType::Boolean: return ResultKind::Byte;
        default: return ResultKind::Ref;
    }
}

CallResult callRoutine(void* routine, HostRef self, const std::vector<ArgSlot>& args, ResultKind result) {
    assert(args.size() <= static_cast<size_t>(kMaxCallArguments));
    // With asserts compiled out, an overlong list still ends here: the routine is not called and
    // the result is zero and null.
    if (args.size() > static_cast<size_t>(kMaxCallArguments)) return {};
    // The enum value is the table index, so kDispatchers must keep the order of ResultKind.
    return kDispatchers[static_cast<int>(result)](routine, self, args);
}

}  // namespace host
