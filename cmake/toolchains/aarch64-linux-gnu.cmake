# Cross-building for 64-bit ARM (Raspberry Pi on 64-bit Debian or Raspberry Pi OS) on a Debian
# amd64 machine with multiarch: crossbuild-essential-arm64 for the compiler, the arm64 -dev
# packages beside the amd64 ones under /usr, and Qt's code generators (moc, uic, rcc) from the
# amd64 Qt, since they run here. Tests run under qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch: the root is the machine's own; libraries and CMake packages are searched only in
# /usr/lib/aarch64-linux-gnu (and in the architecture-free /usr/share, /usr/include).
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for arm64 (xcb, hidapi): Debian's wrapper when it is there, otherwise the
# arm64 .pc files by hand.
find_program(RETROSIG_ARM64_PKG_CONFIG aarch64-linux-gnu-pkg-config)
if(RETROSIG_ARM64_PKG_CONFIG)
  set(PKG_CONFIG_EXECUTABLE ${RETROSIG_ARM64_PKG_CONFIG} CACHE FILEPATH "pkg-config for arm64")
else()
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Qt's host tools: the amd64 Qt (qt6-base-dev, qt6-base-dev-tools) installed under /usr.
set(QT_HOST_PATH /usr CACHE PATH "Qt for the build machine")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Its CMake packages")

# CTest runs every arm64 test program under the emulator.
find_program(RETROSIG_QEMU_AARCH64 qemu-aarch64-static)
if(RETROSIG_QEMU_AARCH64)
  # The arm64 loader and libraries are found in Debian's multiarch places under /.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RETROSIG_QEMU_AARCH64})
endif()
