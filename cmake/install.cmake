# What `cmake --install` puts in place for a program of the user's own: the
# areas' headers under include/tarnlink (included as "client/connection/clientapi.h"),
# their static libraries, the CMake package Tarnlink (imported targets
# Tarnlink::tarn_client, Tarnlink::tarn_script, ... that carry their
# dependencies) and a pkg-config file, tarnlink.pc.
include(CMakePackageConfigHelpers)

set(TARN_INSTALLED_AREAS platform support net rpc client script)
set(TARN_INSTALLED_LIBRARIES tarn_platform tarn_support tarn_net tarn_rpc tarn_client tarn_script)
set(TARN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarnlink)

install(TARGETS ${TARN_INSTALLED_LIBRARIES} EXPORT TarnlinkTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The user-interface stand-in (platform/ui/) is not installed: it serves the
# plug-in and the stand-in host, not a program of the user's own.
foreach(area IN LISTS TARN_INSTALLED_AREAS)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${area} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarnlink
    FILES_MATCHING PATTERN "*.h" REGEX "/platform/ui$" EXCLUDE)
endforeach()
install(EXPORT TarnlinkTargets NAMESPACE Tarnlink:: DESTINATION ${TARN_PACKAGE_DIR})

# The package finds the same dependencies the build found.
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TarnlinkConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/TarnlinkConfig.cmake INSTALL_DESTINATION ${TARN_PACKAGE_DIR})
install(FILES ${CMAKE_BINARY_DIR}/package/TarnlinkConfig.cmake DESTINATION ${TARN_PACKAGE_DIR})

# pkg-config: one module for the whole library, static link order; its
# prefix is found from the file's own place, wherever the install went.
file(RELATIVE_PATH TARN_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
list(REVERSE TARN_INSTALLED_LIBRARIES)
list(TRANSFORM TARN_INSTALLED_LIBRARIES PREPEND "-l" OUTPUT_VARIABLE TARN_PC_LIBS)
list(REVERSE TARN_INSTALLED_LIBRARIES)
string(JOIN " " TARN_PC_LIBS ${TARN_PC_LIBS})
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarnlink.pc.in ${CMAKE_BINARY_DIR}/package/tarnlink.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/tarnlink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
