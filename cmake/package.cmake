# What `cmake --install` gives a host to build against: the public headers
# with the COM types they use under include/scanlink/, a CMake package
# (find_package(scanlink), target scanlink::scanlink) and a pkg-config file.
# The libraries and programs install themselves.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/scanner/include/scanlink DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_SOURCE_DIR}/platform/include/platform/com.h
              ${PROJECT_SOURCE_DIR}/platform/include/platform/win_types.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/scanlink/platform)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/scanlink)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/scanlinkConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/scanlinkConfig.cmake
                              INSTALL_DESTINATION ${package_dir}
                              PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/scanlinkConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/scanlinkConfig.cmake ${PROJECT_BINARY_DIR}/package/scanlinkConfigVersion.cmake
        DESTINATION ${package_dir})

# Relative to the file itself, so that the prefix can be chosen at install time.
file(RELATIVE_PATH PC_PREFIX_FROM_PCFILEDIR ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/scanlink.pc.in ${PROJECT_BINARY_DIR}/package/scanlink.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/scanlink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
