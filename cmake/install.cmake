# What `cmake --install build [--prefix P]` installs, below P (GNUInstallDirs' folders):
#   bin/                 eqmap, eqmap-mkdata, and with the NetCDF tools eqmap-view, eqmap-import,
#                        eqmap-serve
#   include/eqmap/       the public headers
#   lib/libeqmap.a       the library (below), with lib/cmake/eqmap/ (find_package(eqmap)) and
#                        lib/pkgconfig/eqmap.pc
#   share/eqmap/         the land mask and its attribution (data/README.md)
#   share/man/man1, man3 a page per program and one for the library (man/, the version filled in)
# and the Python package (python/CMakeLists.txt). Components: programs, dev, python-prefix.
#
# The library is one static archive of position-independent code, libeqmap.a, not a shared
# libeqmap.so: its API is C++ (std::string, std::vector and std::function in its types, C++20)
# and has no stable ABI yet, so a shared library would break its callers at every change that a
# version number could not show; a program linked with the archive makes the same maps, bit for
# bit, whatever eqmap is installed beside it later; and eqmap's own programs keep linking the
# same code statically, as they start quickest. Position-independent, it goes into a caller's
# own shared object (as into the Python module).

# The archive holds the objects of the folders behind the public headers, built once for the
# programs and the archive alike; its land mask's path is that of the installation
# (landmask/CMakeLists.txt).
set(eqmap_library_parts eqmap_common eqmap_grid eqmap_stats eqmap_seriesio eqmap_mapout eqmap_job)
if(EQMAP_NETCDF_TOOLS)
  list(APPEND eqmap_library_parts eqmap_netcdf eqmap_import eqmap_landmask_installed
       eqmap_mapview)
endif()
set(eqmap_library_objects "")
foreach(part ${eqmap_library_parts})
  list(APPEND eqmap_library_objects $<TARGET_OBJECTS:${part}>)
endforeach()
# The program eqmap holds the target name eqmap: the library's target is eqmap_library,
# exported as eqmap::eqmap. A project that takes in the source tree with add_subdirectory gets
# eqmap::eqmap too, as the build tree's own libraries (eqmap_api), which read the land mask of
# the source tree.
add_library(eqmap_library STATIC ${eqmap_library_objects})
set_target_properties(eqmap_library PROPERTIES OUTPUT_NAME eqmap EXPORT_NAME eqmap)
add_library(eqmap::eqmap ALIAS eqmap_api)
target_include_directories(eqmap_library INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(eqmap_library INTERFACE cxx_std_20)
# What the objects need, found again by the installed package (cmake/eqmapConfig.cmake.in) and
# named in its pkg-config file: the threads, and with the NetCDF tools the NetCDF, Cairo (with
# fontconfig) and PROJ libraries, as one imported target of its own.
find_package(Threads REQUIRED)
target_link_libraries(eqmap_library INTERFACE Threads::Threads)
set(eqmap_pkg_modules "")
if(EQMAP_NETCDF_TOOLS)
  set(eqmap_pkg_modules netcdf cairo fontconfig proj)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(eqmap_deps REQUIRED IMPORTED_TARGET ${eqmap_pkg_modules})
  target_link_libraries(eqmap_library INTERFACE PkgConfig::eqmap_deps)
endif()

set(eqmap_programs eqmap eqmap-mkdata)
if(EQMAP_NETCDF_TOOLS)
  list(APPEND eqmap_programs eqmap-view eqmap-import eqmap-serve)
endif()
install(TARGETS ${eqmap_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/data/landmask-1deg.pbm ${PROJECT_SOURCE_DIR}/data/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/eqmap COMPONENT programs)
foreach(program ${eqmap_programs})
  install(FILES ${PROJECT_BINARY_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT programs)
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/eqmap DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT dev FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/man/eqmap.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT dev)
install(TARGETS eqmap_library EXPORT eqmapTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT dev)
set(eqmap_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/eqmap)
install(EXPORT eqmapTargets NAMESPACE eqmap:: DESTINATION ${eqmap_cmake_dir} COMPONENT dev)
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/eqmapConfig.cmake.in
  ${PROJECT_BINARY_DIR}/eqmapConfig.cmake INSTALL_DESTINATION ${eqmap_cmake_dir})
# Before 1.0 a minor version may change the API.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/eqmapConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/eqmapConfig.cmake ${PROJECT_BINARY_DIR}/eqmapConfigVersion.cmake
        DESTINATION ${eqmap_cmake_dir} COMPONENT dev)

# The pkg-config file names the prefix the installation is made into (`--prefix P`, or the
# configured CMAKE_INSTALL_PREFIX), so it is written when installing. The library is static only:
# what it links is in Requires and Libs, so that `pkg-config --libs eqmap` links a program.
string(REPLACE ";" " " eqmap_pc_requires "${eqmap_pkg_modules}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
    set(eqmap_pc_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(eqmap_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(prefix "@prefix@")  # left for the installation to fill in
configure_file(${CMAKE_CURRENT_LIST_DIR}/eqmap.pc.in ${PROJECT_BINARY_DIR}/eqmap.pc.in @ONLY)
unset(prefix)
install(CODE "set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
configure_file(\"${PROJECT_BINARY_DIR}/eqmap.pc.in\" \"${PROJECT_BINARY_DIR}/eqmap.pc\" @ONLY)"
        COMPONENT dev)
install(FILES ${PROJECT_BINARY_DIR}/eqmap.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)
