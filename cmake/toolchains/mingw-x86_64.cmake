# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the POSIX-thread
# variant: the win32-thread one has no std::thread or std::future).
# The Windows dependencies are not under the find root: their *_DIR are given
# on the command line (scripts/windows/build.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(BRELOX_WINDOWS_TRIPLET x86_64-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
