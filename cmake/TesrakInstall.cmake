include(CMakePackageConfigHelpers)

set(TESRAK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tesrak)
set(TESRAK_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/tesrak/input_data_files)

install(TARGETS tesrak EXPORT TesrakTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/tesrak DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/tesrak/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tesrak)
# The ROOT-compatible headers keep ROOT's names (TVector3.h, ...) in a folder
# of their own, which the exported target puts on the include path.
install(DIRECTORY rootcompat/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tesrak/root
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY input_data_files DESTINATION ${CMAKE_INSTALL_DATADIR}/tesrak)

install(EXPORT TesrakTargets NAMESPACE Tesrak:: DESTINATION ${TESRAK_CMAKE_DIR})
configure_package_config_file(cmake/TesrakConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TesrakConfig.cmake
  INSTALL_DESTINATION ${TESRAK_CMAKE_DIR}
  PATH_VARS TESRAK_DATA_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TesrakConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TesrakConfig.cmake ${PROJECT_BINARY_DIR}/TesrakConfigVersion.cmake
  DESTINATION ${TESRAK_CMAKE_DIR})

configure_file(cmake/tesrak.pc.in ${PROJECT_BINARY_DIR}/tesrak.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tesrak.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
