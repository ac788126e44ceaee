// The standard libraries as a scene gets them.
#pragma once

struct lua_State;

namespace runner {

// After luaL_openlibs: chunks load as text only (load, loadfile, dofile, require), no
// native library can be loaded, and the debug functions that rewrite metatables,
// upvalues or the registry are gone.
void restrictStandardLibraries(lua_State* L);

}  // namespace runner
