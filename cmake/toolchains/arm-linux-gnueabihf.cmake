# Cross build with Debian's cross compilers (crossbuild-essential), against the target's
# libraries installed as Debian multiarch packages; CMAKE_CROSSCOMPILING_EMULATOR runs
# the tests under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
# The target's libraries and their pkg-config files only, never this machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# GCC notes that parameter passing of some types changed in GCC 7.1: nothing here is
# linked with code that old.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
