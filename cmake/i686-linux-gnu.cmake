# 32-bit x86: Debian's g++-i686-linux-gnu. An x86-64 machine runs its
# programs itself (the tests are linked statically, so they need no i386
# libraries installed); any other machine runs them under qemu-user.
set(CONSOLE_CROSS_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CONSOLE_CROSS_QEMU qemu-i386-static)
if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
    set(CONSOLE_CROSS_QEMU "")
endif()
set(CONSOLE_DEBIAN_ARCHITECTURE i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross_toolchain.cmake)
