// Arithmetic that wraps instead of overflowing. Signed 16-bit, as the host's rectangles
// and the tiling and scrolling arguments do: sums are formed in 32 bits and cut to 16
// (modulo 2^16). Signed 32-bit: formed in unsigned 32 bits.
#pragma once

#include <cstdint>

namespace i16 {

inline int16_t wrap(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }
inline int16_t add(int16_t a, int16_t b) { return wrap(int32_t{a} + b); }
inline int16_t sub(int16_t a, int16_t b) { return wrap(int32_t{a} - b); }
inline int16_t neg(int16_t a) { return wrap(-int32_t{a}); }
inline int16_t min(int16_t a, int16_t b) { return a < b ? a : b; }

}  // namespace i16

namespace i32 {

inline int32_t add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace i32
