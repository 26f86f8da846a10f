# 64-bit ARM: Debian's g++-aarch64-linux-gnu; programs and tests run under
# qemu-user. cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
set(CONSOLE_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CONSOLE_CROSS_QEMU qemu-aarch64-static)
set(CONSOLE_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/cross_toolchain.cmake)
