# What `cmake --install` puts in place: the libraries and their headers, a CMake package and a pkg-config file.

include(CMakePackageConfigHelpers)

set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/WEX)

# wex_install(<target> [<folder of public headers>...])
# An installed target finds the libraries wherever the prefix is moved to.
function(wex_install target)
  file(RELATIVE_PATH libraries ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/${libraries}")
  install(TARGETS ${target} EXPORT WEXTargets INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  foreach(folder IN LISTS ARGN)
    install(DIRECTORY ${folder}/ TYPE INCLUDE)
  endforeach()
endfunction()

install(EXPORT WEXTargets FILE WEXConfig.cmake NAMESPACE WEX:: DESTINATION ${package_folder})
write_basic_package_version_file(WEXConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/WEXConfigVersion.cmake DESTINATION ${package_folder})

file(RELATIVE_PATH headers_from_pc ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/wex.pc.in wex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/wex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
