// Calls into the module with the C signature a record or declaration gives: the host
// object first, then up to kMaxCallArguments arguments of int32_t or HostRef, returning
// nothing, int32_t, one byte or a HostRef. Each shape is a template instance with its
// own correctly typed function pointer; no routine is called through a wrong type.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.h"

namespace host {

constexpr int kMaxCallArguments = 4;

enum class ArgKind : uint8_t { Int32, Ref };
enum class ResultKind : uint8_t { Void, Int32, Byte, Ref };

struct ArgSlot {
    ArgKind kind = ArgKind::Int32;
    int32_t integer = 0;
    HostRef ref = nullptr;
};

struct CallResult {
    int32_t integer = 0;  // Int32, or the byte of Byte
    HostRef ref = nullptr;
};

// How a value of a declared type crosses: Integer and Boolean as int32_t, references as
// HostRef. A Boolean result is one byte.
ArgKind argKindOf(ValueType type);
ResultKind resultKindOf(ValueType type);

// Calls routine(self, args...) with the shape the kinds give; args.size() must not
// exceed kMaxCallArguments (asserted).
CallResult callRoutine(void* routine, HostRef self, const std::vector<ArgSlot>& args, ResultKind result);

}  // namespace host
