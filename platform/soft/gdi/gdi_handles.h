// Conversions between the opaque handle types of win32.h and the table's handle values.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace soft {

template <class H>
uintptr_t handleValue(H handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

template <class H>
H asHandle(uintptr_t value) {
    return reinterpret_cast<H>(value);
}

}  // namespace soft
