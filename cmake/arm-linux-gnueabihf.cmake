# 32-bit ARM with hardware floating point (Debian's armhf): Debian's
# g++-arm-linux-gnueabihf; programs and tests run under qemu-user.
set(CONSOLE_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CONSOLE_CROSS_QEMU qemu-arm-static)
set(CONSOLE_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross_toolchain.cmake)
