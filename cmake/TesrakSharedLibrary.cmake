# How the shared libraries (libtesrak, libtesrak_rootcompat) are built.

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
