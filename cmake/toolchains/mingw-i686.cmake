# Cross build for 32-bit Windows with Debian's MinGW-w64 compilers (the POSIX-thread
# variant: the win32-thread one has no std::thread or std::future).
# The Windows dependencies are not under the find root: their *_DIR are given
# on the command line (scripts/windows/build.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(BRELOX_WINDOWS_TRIPLET i686-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
