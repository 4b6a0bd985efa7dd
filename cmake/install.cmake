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
# programs and the archive alike: every library of this project that eqmap_api links, directly
# or through another, so that a folder added behind the public headers comes in by itself. Its
# land mask's path is that of the installation (landmask/CMakeLists.txt).
function(eqmap_linked_libraries target out)
  set(found ${${out}})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(linked ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(linked ${target} LINK_LIBRARIES)
  endif()
  foreach(lib ${linked})
    string(REGEX REPLACE "::@.*" "" lib "${lib}")
    if(lib MATCHES "^eqmap_" AND TARGET ${lib} AND NOT lib IN_LIST found)
      list(APPEND found ${lib})
      eqmap_linked_libraries(${lib} found)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
set(eqmap_library_parts "")
eqmap_linked_libraries(eqmap_api eqmap_library_parts)
list(TRANSFORM eqmap_library_parts REPLACE "^eqmap_landmask$" eqmap_landmask_installed)
message(DEBUG "libeqmap.a: ${eqmap_library_parts}")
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
# named in its pkg-config file: the threads, and with the NetCDF tools the pkg-config modules of
# NetCDF, Cairo (with fontconfig) and PROJ, as one imported target of its own. Taken from what the
# parts link, so that a library a folder starts to link and the package would not find stops
# the configuration here instead of a caller's link.
set(eqmap_pkg_NETCDF netcdf)
set(eqmap_pkg_CAIRO cairo fontconfig)
set(eqmap_pkg_PROJ proj)
set(eqmap_pkg_modules "")
foreach(part ${eqmap_library_parts})
  get_target_property(linked ${part} LINK_LIBRARIES)
  if(NOT linked)
    continue()
  endif()
  foreach(lib ${linked})
    string(REGEX REPLACE "::@.*" "" lib "${lib}")
    if(lib IN_LIST eqmap_library_parts OR lib STREQUAL "eqmap_landmask" OR
       lib STREQUAL "Threads::Threads")
      continue()
    endif()
    set(name "")
    if(lib MATCHES "^PkgConfig::(.+)$")
      set(name ${CMAKE_MATCH_1})
    endif()
    if(name AND DEFINED eqmap_pkg_${name})
      list(APPEND eqmap_pkg_modules ${eqmap_pkg_${name}})
    else()
      message(FATAL_ERROR "${part} links ${lib}, which the installed library does not name: "
              "add it to what cmake/install.cmake finds again for libeqmap.a")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES eqmap_pkg_modules)
find_package(Threads REQUIRED)
target_link_libraries(eqmap_library INTERFACE Threads::Threads)
if(eqmap_pkg_modules)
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
