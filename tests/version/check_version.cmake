# The project's version is written once, in CMakeLists.txt; the citation
# file and the changelog's newest release must name the same.
#   cmake -DVERSION=x.y.z -DSOURCE_DIR=... -P check_version.cmake
file(STRINGS "${SOURCE_DIR}/CITATION.cff" _cff REGEX "^version:")
if(NOT _cff STREQUAL "version: ${VERSION}")
  message(FATAL_ERROR "CITATION.cff has '${_cff}', the project is ${VERSION}")
endif()
file(STRINGS "${SOURCE_DIR}/CHANGELOG.md" _releases REGEX "^## \\[[0-9]")
list(GET _releases 0 _newest)
if(NOT _newest MATCHES "^## \\[${VERSION}\\]")
  message(FATAL_ERROR "CHANGELOG.md's newest release is '${_newest}', the project is ${VERSION}")
endif()
message(STATUS "version ${VERSION} in CITATION.cff and CHANGELOG.md")
