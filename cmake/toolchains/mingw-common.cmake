# Shared by the two MinGW-w64 toolchain files, which set BRELOX_WINDOWS_TRIPLET.
set(CMAKE_C_COMPILER ${BRELOX_WINDOWS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRELOX_WINDOWS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BRELOX_WINDOWS_TRIPLET}-windres)
set(CMAKE_AR ${BRELOX_WINDOWS_TRIPLET}-ar)
set(CMAKE_RANLIB ${BRELOX_WINDOWS_TRIPLET}-ranlib)
set(CMAKE_DLLTOOL ${BRELOX_WINDOWS_TRIPLET}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${BRELOX_WINDOWS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs built here run under Wine on the build machine; tests are
# listed when they run, so that configuring needs no Wine prefix. 64-bit
# programs go straight to Wine's 64-bit loader: the `wine` command takes the
# 32-bit one whenever it is installed, which some kernels cannot run.
if(BRELOX_WINDOWS_TRIPLET STREQUAL "x86_64-w64-mingw32" AND EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# The C++ runtime and the POSIX thread layer are linked into each program and
# library: the set needs only system DLLs and oneTBB's, and std::string and
# std::vector cross the library boundary between parts built with the same
# compiler.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

if(BRELOX_WINDOWS_TRIPLET STREQUAL "i686-w64-mingw32")
  # SSE2 arithmetic, as on x64: the x87 unit's extended precision would make
  # the figures depend on where the compiler spills registers.
  set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
  set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
endif()
