# 32-bit Windows with the posix-threads MinGW-w64 compiler, everything linked statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# Tests run under Wine, quiet, in the prefix ./run prepares (build/wineprefix of the
# source tree; Wine makes it on first use when ./run has not), through a script that
# begins the Wine session apart from any test.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  get_filename_component(SS_WINEPREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/wineprefix" ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine-test.sh ${SS_WINEPREFIX})
endif()
