# Looks for what the Python module needs: the interpreter given by
# TESRAK_PYTHON_EXECUTABLE with its development headers and numpy, and
# pybind11. Sets TESRAK_PYTHON_FOUND, and TESRAK_PYTHON_MISSING to a reason.

set(TESRAK_PYTHON_FOUND FALSE)
set(TESRAK_PYTHON_MISSING "")
if(NOT EXISTS "${TESRAK_PYTHON_EXECUTABLE}")
  set(TESRAK_PYTHON_MISSING "no interpreter at ${TESRAK_PYTHON_EXECUTABLE}")
  return()
endif()

set(Python_EXECUTABLE "${TESRAK_PYTHON_EXECUTABLE}")
find_package(Python 3 QUIET COMPONENTS Interpreter Development.Module)
if(NOT Python_FOUND)
  set(TESRAK_PYTHON_MISSING "no Python development files for ${TESRAK_PYTHON_EXECUTABLE} (python3-dev)")
  return()
endif()

tesrak_python_imports(_tesrak_numpy "${Python_EXECUTABLE}" numpy)
if(NOT _tesrak_numpy)
  set(TESRAK_PYTHON_MISSING "numpy is not importable by ${Python_EXECUTABLE} (python3-numpy)")
  return()
endif()

# pybind11 reuses the interpreter found above.
set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 2.6 CONFIG QUIET)
if(NOT pybind11_FOUND)
  set(TESRAK_PYTHON_MISSING "pybind11 not found (pybind11-dev)")
  return()
endif()

set(TESRAK_PYTHON_FOUND TRUE)
