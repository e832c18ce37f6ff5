# The `docs` target: Doxygen's API reference of the public headers, written
# to <build>/docs/html. TESRAK_DOCS_WERROR makes every Doxygen warning (an
# undocumented public name among them) an error, as CI runs it.
option(TESRAK_DOCS_WERROR "Treat Doxygen warnings as errors" OFF)
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  message(STATUS "API reference: off, doxygen not found (Debian's doxygen)")
  return()
endif()
set(TESRAK_DOCS_OUTPUT "${PROJECT_BINARY_DIR}/docs")
if(TESRAK_DOCS_WERROR)
  set(TESRAK_DOCS_WARN_AS_ERROR FAIL_ON_WARNINGS)
else()
  set(TESRAK_DOCS_WARN_AS_ERROR NO)
endif()
# The ROOT-compatible layer is part of the reference where it is built; with
# ROOT's own classes (system mode) its headers are neither built nor installed.
if(TESRAK_ROOT_MODE STREQUAL "bundled")
  set(TESRAK_DOCS_ROOTCOMPAT_INPUT "${PROJECT_SOURCE_DIR}/rootcompat/include")
else()
  set(TESRAK_DOCS_ROOTCOMPAT_INPUT "")
endif()
configure_file(docs/Doxyfile.in "${PROJECT_BINARY_DIR}/Doxyfile" @ONLY)
add_custom_target(docs
  COMMAND "${DOXYGEN_EXECUTABLE}" "${PROJECT_BINARY_DIR}/Doxyfile"
  WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
  COMMENT "API reference in ${TESRAK_DOCS_OUTPUT}/html"
  VERBATIM)
