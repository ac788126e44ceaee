// Arithmetic that wraps on purpose. Where values wrap in 16 or 32 bits the code says so
// through these helpers over unsigned arithmetic (signed overflow is undefined).
#pragma once

#include <cstdint>

namespace wrap {

inline int32_t add32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t sub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t mul32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

// The low 16 bits as a signed value.
inline int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }
inline int16_t add16(int32_t a, int32_t b) { return low16(add32(a, b)); }
inline int16_t sub16(int32_t a, int32_t b) { return low16(sub32(a, b)); }
inline int16_t mul16(int32_t a, int32_t b) { return low16(mul32(a, b)); }
inline int16_t neg16(int32_t a) { return low16(sub32(0, a)); }
inline int16_t min16(int16_t a, int16_t b) { return a < b ? a : b; }

// Floor division by 64 (toward minus infinity), as tile indices use it.
inline int32_t floorDiv64(int32_t v) { return v >> 6; }  // arithmetic shift: floor for negatives

}  // namespace wrap
