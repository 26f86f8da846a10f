# The C library the eight programs are linked with, statically; the one place
# that decides it.
#
#   CONSOLE_LIBC=auto   (the default) musl when musl-dev is installed and the
#                       compiler is GCC, else glibc, said in one configure line
#   CONSOLE_LIBC=musl   musl, or a configure error
#   CONSOLE_LIBC=glibc  the compiler's own glibc
#
# Sanitizer and fuzz builds link their programs with glibc, dynamically; the
# unit tests, the process tests' own binaries and the fuzz targets always use
# glibc.
#
# Why musl: a program here does a few reads and writes, so its cost is its
# start. Static glibc spends most of that detecting CPU and cache features
# before `main`; static musl does nothing of the kind, and its programs are a
# fraction of the size and the memory.
#
# How: the same g++ compiles the programs and a second copy of the console
# libraries (console_core_musl, console_musl) against musl's headers instead
# of glibc's (-nostdinc, then the folders named below), and links them with
# the GCC specs file that musl-dev installs, which brings musl's start files
# and libc.a. libstdc++'s header folders stand in front of musl's: the code
# uses the C++ library through its headers only (templates and inline
# functions), and those work on any C library; their configuration asks for
# __GLIBC_PREREQ, which musl_prelude.h answers. The link leaves out the
# default libraries (-nodefaultlibs) and names musl's libc and libgcc alone:
# libstdc++ and libsupc++ were compiled against glibc, so no object of theirs
# may reach a program, and code that needed one fails to link. Every
# program's linker map is kept in link-maps/<program>.map; the check in
# ./test reads them.
#
# Programs link console_program_runtime and ${CONSOLE_PROGRAM_CONSOLE}.

set(CONSOLE_LIBC auto CACHE STRING "C library of the programs: auto, musl or glibc")
set_property(CACHE CONSOLE_LIBC PROPERTY STRINGS auto musl glibc)
if(NOT CONSOLE_LIBC MATCHES "^(auto|musl|glibc)$")
    message(FATAL_ERROR "CONSOLE_LIBC is ${CONSOLE_LIBC}; it must be auto, musl or glibc")
endif()

# musl's specs file for the target. Debian's musl-dev (musl-dev:<arch> for
# another architecture, beside the host's) puts it in /usr/lib/<triplet>,
# the compiler's multiarch triplet with "musl" for "gnu" (aarch64-linux-musl,
# arm-linux-musleabihf, i386-linux-musl). Set CONSOLE_MUSL_SPECS to use
# another. The search is not re-rooted into a cross build's sysroot: the file
# is the host's.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
                OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(multiarch STREQUAL "")
    set(multiarch ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
endif()
string(REPLACE "-linux-gnu" "-linux-musl" musl_triplet ${multiarch})
set(musl_folders /usr/lib/${musl_triplet})
set(musl_package musl-dev)
if(CONSOLE_DEBIAN_ARCHITECTURE)
    # musl-dev:arm64 for aarch64-linux-gnu, and so on (the toolchain file).
    set(musl_package musl-dev:${CONSOLE_DEBIAN_ARCHITECTURE})
endif()
if(NOT CMAKE_CROSSCOMPILING)
    # musl built from its sources installs here.
    list(APPEND musl_folders /usr/lib/musl/lib /usr/local/musl/lib)
endif()
find_file(CONSOLE_MUSL_SPECS musl-gcc.specs
    PATHS ${musl_folders}
    DOC "musl's GCC specs file for the target (Debian: ${musl_package})"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

# Why musl cannot be used, or empty when it can.
set(obstacle "")
if(CONSOLE_SANITIZE OR CONSOLE_FUZZ)
    set(obstacle "a sanitizer or fuzz build")
elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(obstacle "the compiler is ${CMAKE_CXX_COMPILER_ID}, not GCC")
elseif(CONSOLE_MUSL_SPECS AND NOT EXISTS "${CONSOLE_MUSL_SPECS}")
    set(obstacle "there is no CONSOLE_MUSL_SPECS file ${CONSOLE_MUSL_SPECS}")
elseif(NOT EXISTS "${CONSOLE_MUSL_SPECS}")
    set(obstacle "no musl-gcc.specs in ${musl_folders}: install ${musl_package} (or set CONSOLE_MUSL_SPECS)")
endif()

if(obstacle STREQUAL "")
    # The header folders, searched in this order: libstdc++'s, musl's (the
    # first the specs file names), GCC's own.
    file(STRINGS ${CONSOLE_MUSL_SPECS} specs_lines REGEX "-isystem /")
    string(REGEX MATCH "-isystem (/[^ ]+)" musl_include "${specs_lines}")
    set(musl_include ${CMAKE_MATCH_1})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                    OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(header_folders)
    foreach(directory IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
        if(directory MATCHES "/c\\+\\+/")
            list(APPEND header_folders ${directory})
        endif()
    endforeach()
    list(APPEND header_folders ${musl_include} ${gcc_include})

    set(musl_compile_flags -nostdinc -include ${CMAKE_CURRENT_LIST_DIR}/musl_prelude.h)
    # "SHELL:" keeps each -isystem with its folder.
    set(CONSOLE_MUSL_COMPILE_OPTIONS -nostdinc
        "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/musl_prelude.h")
    foreach(directory IN LISTS header_folders)
        list(APPEND musl_compile_flags -isystem ${directory})
        list(APPEND CONSOLE_MUSL_COMPILE_OPTIONS "SHELL:-isystem ${directory}")
    endforeach()
    # Smaller programs touch fewer pages: no unwind tables (nothing unwinds:
    # there are no exceptions), and every function and object in a section
    # of its own, so that the link drops those no one uses.
    list(APPEND CONSOLE_MUSL_COMPILE_OPTIONS -fno-asynchronous-unwind-tables -ffunction-sections
         -fdata-sections)
    set(CONSOLE_MUSL_LINK_OPTIONS -static -specs=${CONSOLE_MUSL_SPECS} -nodefaultlibs
        -Wl,--gc-sections)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
        # The segments stay aligned to 64 KiB, the largest page an arm64
        # kernel may use (see README.md), but there is no RELRO segment: the
        # linker would pad the file to put its end on such a page (67 KB for
        # 23), and musl's static start never makes it read-only anyway (only
        # its dynamic loader does).
        list(APPEND CONSOLE_MUSL_LINK_OPTIONS -Wl,-z,norelro)
    endif()
    set(CONSOLE_MUSL_LIBRARIES -Wl,--start-group -lc -lgcc -lgcc_eh -Wl,--end-group)

    if(NOT EXISTS "${musl_include}/stdlib.h")
        set(obstacle "no musl headers where ${CONSOLE_MUSL_SPECS} says (${musl_include})")
    elseif(NOT CONSOLE_LIBC STREQUAL "glibc")
        # A small C++ program like ours must compile and link this way.
        try_compile(CONSOLE_MUSL_WORKS ${PROJECT_BINARY_DIR}/musl-check
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/musl_check.cpp
            COMPILE_DEFINITIONS ${musl_compile_flags} -fno-exceptions -fno-rtti
            LINK_OPTIONS ${CONSOLE_MUSL_LINK_OPTIONS}
            LINK_LIBRARIES ${CONSOLE_MUSL_LIBRARIES})
        if(NOT CONSOLE_MUSL_WORKS)
            set(obstacle "a C++ program does not build with musl (CMakeFiles/CMakeError.log)")
        endif()
    endif()
endif()
if(CONSOLE_LIBC STREQUAL "musl" AND NOT obstacle STREQUAL "")
    message(FATAL_ERROR "CONSOLE_LIBC=musl, but ${obstacle}")
endif()

set(CONSOLE_PROGRAM_LIBC glibc)
if(NOT CONSOLE_LIBC STREQUAL "glibc" AND obstacle STREQUAL "")
    set(CONSOLE_PROGRAM_LIBC musl)
endif()

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/link-maps)
add_library(console_program_runtime INTERFACE)
target_link_options(console_program_runtime INTERFACE
    "-Wl,-Map=${PROJECT_BINARY_DIR}/link-maps/$<TARGET_PROPERTY:NAME>.map")
if(CONSOLE_PROGRAM_LIBC STREQUAL "musl")
    message(STATUS "Programs: static, with musl (${CONSOLE_MUSL_SPECS})")
    target_compile_options(console_program_runtime INTERFACE ${CONSOLE_MUSL_COMPILE_OPTIONS})
    target_link_options(console_program_runtime INTERFACE ${CONSOLE_MUSL_LINK_OPTIONS})
    target_link_libraries(console_program_runtime INTERFACE ${CONSOLE_MUSL_LIBRARIES})
    set(CONSOLE_PROGRAM_CONSOLE console_musl)
elseif(CONSOLE_SANITIZE OR CONSOLE_FUZZ)
    set(CONSOLE_PROGRAM_CONSOLE console)
else()
    if(NOT CONSOLE_LIBC STREQUAL "glibc")
        message(STATUS "Programs: static, with glibc (${obstacle}; with musl they "
                       "would start faster)")
    endif()
    target_link_options(console_program_runtime INTERFACE -static)
    set(CONSOLE_PROGRAM_CONSOLE console)
endif()
