# Where the ROOT classes the library uses (TVector3, TString, TRandom,
# TRandom3, gRandom) come from, by TESRAK_ROOT:
#   bundled  the library's own ROOT-compatible layer, libtesrak_rootcompat;
#   system   an installed ROOT, found by find_package(ROOT): its targets
#            ROOT::Core, ROOT::MathCore and ROOT::Physics;
#   auto     system when find_package(ROOT) finds one, bundled otherwise.
# Sets TESRAK_ROOT_MODE to bundled or system.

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
