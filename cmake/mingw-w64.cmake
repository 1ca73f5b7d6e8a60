# Cross-building the Windows door with Debian's mingw-w64. Pick the target with
# -DTREVALLO_WIN_ARCH=x86_64 (the default) or -DTREVALLO_WIN_ARCH=i686.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT TREVALLO_WIN_ARCH)
  set(TREVALLO_WIN_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${TREVALLO_WIN_ARCH})
set(TREVALLO_WIN_ARCH ${TREVALLO_WIN_ARCH} CACHE STRING "Windows target: x86_64 or i686")
set(_triple ${TREVALLO_WIN_ARCH}-w64-mingw32)
# The posix thread model: its runtime has std::thread and clock_gettime, and is linked
# in statically below.
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No DLL beside the door: the C, C++ and thread runtimes go into trevallo.exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
