# tesrak_python_imports(<result> <python> <modules>): whether the interpreter
# <python> imports all of <modules> ("pytest, h5py"); sets <result> to TRUE
# or FALSE in the caller's scope.
function(tesrak_python_imports result python modules)
  execute_process(COMMAND "${python}" -c "import ${modules}"
                  RESULT_VARIABLE _tesrak_import OUTPUT_QUIET ERROR_QUIET)
  if(_tesrak_import EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
