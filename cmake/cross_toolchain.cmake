# The part the toolchain files share: Debian's cross compilers for
# ${CONSOLE_CROSS_TRIPLET} (packages g++-<triplet>), their sysroot
# /usr/<triplet>, and how the target's programs run on this machine.
#
#   CONSOLE_CROSS_TRIPLET   the compilers' prefix, e.g. aarch64-linux-gnu
#   CMAKE_SYSTEM_PROCESSOR  the target's processor
#   CONSOLE_DEBIAN_ARCHITECTURE  Debian's name of the architecture, for the
#                           package names (musl-dev:<it>) and `cpack -G DEB`
#   CONSOLE_CROSS_QEMU      qemu-user's program for the target (Debian:
#                           qemu-user-static), or empty when this machine
#                           runs the target's programs itself
#
# Tests (ctest) and the process tests' programs run through
# CMAKE_CROSSCOMPILING_EMULATOR: qemu-user with -L the sysroot, where the
# target's dynamic loader and libraries are found. No binfmt registration is
# needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CONSOLE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CONSOLE_CROSS_TRIPLET}-g++)

set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CONSOLE_DEBIAN_ARCHITECTURE})

set(CONSOLE_CROSS_SYSROOT /usr/${CONSOLE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${CONSOLE_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(CONSOLE_CROSS_QEMU)
    find_program(CONSOLE_CROSS_QEMU_PROGRAM ${CONSOLE_CROSS_QEMU} NO_CMAKE_FIND_ROOT_PATH
                 DOC "qemu-user for the target (Debian: qemu-user-static)")
    if(NOT CONSOLE_CROSS_QEMU_PROGRAM)
        message(FATAL_ERROR "No ${CONSOLE_CROSS_QEMU} to run the target's programs: "
                            "install qemu-user-static")
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CONSOLE_CROSS_QEMU_PROGRAM} -L ${CONSOLE_CROSS_SYSROOT})
endif()
