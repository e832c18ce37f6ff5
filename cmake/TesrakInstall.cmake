# Installs the libraries, headers, tables, CMake package and pkg-config file.
# Components: Runtime (shared libraries, tables), Development (headers, CMake
# package, pkg-config file, library links) and Python (the module); the wheel
# takes Runtime and Python.
include(CMakePackageConfigHelpers)

set(TESRAK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tesrak)
set(TESRAK_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/tesrak/input_data_files)

set(_tesrak_libraries tesrak)
if(TESRAK_ROOT_MODE STREQUAL "bundled")
  list(APPEND _tesrak_libraries tesrak_rootcompat)
endif()
# The reader of track files, where it is built (with the tools: HDF5).
if(TARGET tesrak_file)
  list(APPEND _tesrak_libraries tesrak_file)
endif()
install(TARGETS ${_tesrak_libraries} EXPORT TesrakTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(DIRECTORY include/tesrak DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development
  FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/tesrak/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tesrak COMPONENT Development)
if(TESRAK_ROOT_MODE STREQUAL "bundled")
  # The ROOT-compatible headers keep ROOT's names (TVector3.h, ...) in a
  # folder of their own, which Tesrak::rootcompat puts on the include path.
  install(DIRECTORY rootcompat/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tesrak/root
    COMPONENT Development FILES_MATCHING PATTERN "*.h")
endif()
install(DIRECTORY input_data_files DESTINATION ${CMAKE_INSTALL_DATADIR}/tesrak COMPONENT Runtime)

install(EXPORT TesrakTargets NAMESPACE Tesrak:: DESTINATION ${TESRAK_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(cmake/TesrakConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TesrakConfig.cmake
  INSTALL_DESTINATION ${TESRAK_CMAKE_DIR}
  PATH_VARS TESRAK_DATA_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TesrakConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TesrakConfig.cmake ${PROJECT_BINARY_DIR}/TesrakConfigVersion.cmake
  DESTINATION ${TESRAK_CMAKE_DIR} COMPONENT Development)

# pkg-config: the prefix is found from the file's own place, so that the
# installed tree can be moved.
set(_tesrak_pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH TESRAK_PC_TO_PREFIX "${CMAKE_INSTALL_PREFIX}/${_tesrak_pc_dir}" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" TESRAK_PC_TO_PREFIX "${TESRAK_PC_TO_PREFIX}")
if(TESRAK_ROOT_MODE STREQUAL "bundled")
  set(TESRAK_PC_CFLAGS "-I\${includedir} -I\${includedir}/tesrak/root")
  set(TESRAK_PC_LIBS "-L\${libdir} -ltesrak -ltesrak_rootcompat")
else()
  # ROOT ships no pkg-config file: its include folder and libraries, as
  # found by this build, are written out.
  set(TESRAK_PC_CFLAGS "-I\${includedir} -I$<JOIN:$<TARGET_PROPERTY:ROOT::Core,INTERFACE_INCLUDE_DIRECTORIES>, -I>")
  set(TESRAK_PC_LIBS "-L\${libdir} -ltesrak -L$<TARGET_LINKER_FILE_DIR:ROOT::Core> -lPhysics -lMathCore -lCore")
endif()
configure_file(cmake/tesrak.pc.in ${PROJECT_BINARY_DIR}/tesrak.pc.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/tesrak.pc INPUT ${PROJECT_BINARY_DIR}/tesrak.pc.in)
install(FILES ${PROJECT_BINARY_DIR}/tesrak.pc DESTINATION ${_tesrak_pc_dir} COMPONENT Development)
# The reader of track files: its own pkg-config file, over tesrak's.
if(TARGET tesrak_file)
  configure_file(cmake/tesrak_file.pc.in ${PROJECT_BINARY_DIR}/tesrak_file.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tesrak_file.pc DESTINATION ${_tesrak_pc_dir} COMPONENT Development)
endif()
