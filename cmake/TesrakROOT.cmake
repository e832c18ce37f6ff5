# Where the ROOT classes the library uses (TVector3, TString, TRandom,
# TRandom3, gRandom) come from, by TESRAK_ROOT:
#   bundled  the library's own ROOT-compatible layer, libtesrak_rootcompat;
#   system   an installed ROOT, found by find_package(ROOT): its targets
#            ROOT::Core, ROOT::MathCore and ROOT::Physics;
#   auto     system when find_package(ROOT) finds one, bundled otherwise.
# Sets TESRAK_ROOT_MODE to bundled or system. Also defines the helpers that
# both shared libraries use.

if(NOT TESRAK_ROOT MATCHES "^(auto|bundled|system)$")
  message(FATAL_ERROR "TESRAK_ROOT is '${TESRAK_ROOT}'; expected bundled, system or auto")
endif()

set(TESRAK_ROOT_MODE bundled)
if(NOT TESRAK_ROOT STREQUAL "bundled")
  if(TESRAK_ROOT STREQUAL "system")
    find_package(ROOT CONFIG REQUIRED)
  else()
    find_package(ROOT CONFIG QUIET)
  endif()
  if(ROOT_FOUND)
    foreach(_tesrak_root_target Core MathCore Physics)
      if(NOT TARGET ROOT::${_tesrak_root_target})
        message(FATAL_ERROR "ROOT at ${ROOT_DIR} has no target ROOT::${_tesrak_root_target}")
      endif()
    endforeach()
    set(TESRAK_ROOT_MODE system)
  endif()
endif()
if(TESRAK_ROOT_MODE STREQUAL "system")
  message(STATUS "ROOT classes: ROOT ${ROOT_VERSION} at ${ROOT_DIR}")
else()
  message(STATUS "ROOT classes: the bundled layer (libtesrak_rootcompat)")
endif()

# The Python wheel carries single files, without the symbolic links of a
# versioned shared library.
option(TESRAK_PYTHON_WHEEL "Lay the install out for a Python wheel (set by setup.py)" OFF)
mark_as_advanced(TESRAK_PYTHON_WHEEL)

function(tesrak_shared_library_version target)
  if(NOT TESRAK_PYTHON_WHEEL)
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  endif()
endfunction()

# Exports from a shared library only the symbols its linker version script
# names, and binds the library's calls of its own functions locally.
function(tesrak_export_only target map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:-Bsymbolic-functions")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
