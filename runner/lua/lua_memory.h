// Memory the collector cannot see. A Picture's pixels live in the host, and its userdata
// is a few bytes, so Lua would let thousands of dropped pictures pile up before collecting
// any. Each new picture is charged to the collector as the allocation it really is.
#pragma once

#include <cstddef>

#include <lua.hpp>

namespace runner {

// Advances the collector as if bytes had been allocated in Lua (one incremental step's
// worth of debt per kilobyte).
inline void chargeCollector(lua_State* L, size_t bytes) {
    const size_t kb = bytes / 1024;
    if (kb > 0) lua_gc(L, LUA_GCSTEP, static_cast<int>(kb > 1 << 20 ? 1 << 20 : kb));
}

}  // namespace runner
