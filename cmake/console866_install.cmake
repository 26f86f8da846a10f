# The installed library, all in the component `development` (the Debian
# package console866-dev):
#
#   include/console866/*.h                 the public headers and version.h
#   lib/libconsole866.a                    the archive
#   lib/cmake/console866/                  the CMake package: config, version
#                                          (SameMajorVersion) and targets
#   lib/pkgconfig/console866.pc            the same for pkg-config
#   share/man/man3/console866.3            the manual page
#   share/doc/console866/guide.md          the guide
#
# The build folder holds a package of its own too (console866-config.cmake
# and console866-targets.cmake at its top), so that find_package finds a
# build that was never installed when console866_DIR names it.
include(CMakePackageConfigHelpers)

set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/console866)

install(TARGETS console866 EXPORT console866-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/console/include/console866
                  ${PROJECT_BINARY_DIR}/include/console866
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        FILES_MATCHING PATTERN "*.h")
install(EXPORT console866-targets NAMESPACE console866:: DESTINATION ${package_folder}
        COMPONENT development)
export(EXPORT console866-targets NAMESPACE console866::
       FILE ${PROJECT_BINARY_DIR}/console866-targets.cmake)

configure_file(${PROJECT_SOURCE_DIR}/cmake/console866-config.cmake.in
               ${PROJECT_BINARY_DIR}/console866-config.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/console866-config-version.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/console866-config.cmake
              ${PROJECT_BINARY_DIR}/console866-config-version.cmake
        DESTINATION ${package_folder} COMPONENT development)

# The .pc file finds the prefix from where it lies, so that it holds
# wherever the files are installed (cmake --install --prefix, a package).
set(pkgconfig_folder ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH CONSOLE866_PC_TO_PREFIX /prefix/${pkgconfig_folder} /prefix)
string(REGEX REPLACE "/$" "" CONSOLE866_PC_TO_PREFIX "${CONSOLE866_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/console866.pc.in ${PROJECT_BINARY_DIR}/console866.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/console866.pc DESTINATION ${pkgconfig_folder}
        COMPONENT development)

install(FILES ${PROJECT_SOURCE_DIR}/man/console866.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT development)
