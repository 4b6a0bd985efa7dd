# The first step of `make python` (the component python of `cmake --install`), before any file
# is copied: says which interpreter the package eqmap is installed for, and where, and refuses
# when that interpreter lacks numpy or xarray, which the package imports. EQMAP_PYTHON is the
# interpreter the module is built for (Python3_EXECUTABLE), EQMAP_PYTHON_SITE the folder.
# Also notes when the python3 that comes first on the PATH is another interpreter.

execute_process(
  COMMAND "${EQMAP_PYTHON}" -c
          "import os, sys; print('Python %d.%d.%d' % sys.version_info[:3]); print(os.path.realpath(sys.executable))"
  OUTPUT_VARIABLE about RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make python: the package eqmap is built for ${EQMAP_PYTHON}, which does "
          "not run: nothing is installed. Configure the build for an interpreter that runs "
          "with -DPython3_EXECUTABLE=PATH (see the README's Install).")
endif()
string(REPLACE "\n" ";" about "${about}")
list(GET about 0 version)
list(GET about 1 real)

set(missing "")
foreach(module numpy xarray)
  execute_process(COMMAND "${EQMAP_PYTHON}" -c "import ${module}" RESULT_VARIABLE status
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    list(APPEND missing ${module})
  endif()
endforeach()
if(missing)
  string(REPLACE ";" " and " names "${missing}")
  message(FATAL_ERROR "make python: ${EQMAP_PYTHON} (${version}), the interpreter the package "
          "eqmap is built for, has no ${names}, which the package imports: nothing is "
          "installed. Install them for it (Debian's /usr/bin/python3: apt-get install "
          "python3-xarray, which brings numpy; another interpreter: ${EQMAP_PYTHON} -m pip "
          "install numpy xarray), or configure the build for an interpreter that has them "
          "with -DPython3_EXECUTABLE=PATH (see the README's Install).")
endif()
message(STATUS "make python: installing the package eqmap for ${EQMAP_PYTHON} (${version}) "
        "into ${EQMAP_PYTHON_SITE}")

execute_process(
  COMMAND python3 -c
          "import os, sys; print('Python %d.%d.%d' % sys.version_info[:3]); print(os.path.realpath(sys.executable))"
  OUTPUT_VARIABLE first RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(status EQUAL 0)
  string(REPLACE "\n" ";" first "${first}")
  list(GET first 0 first_version)
  list(GET first 1 first_real)
  if(NOT first_real STREQUAL real)
    message(STATUS "make python: note: the python3 first on your PATH is ${first_real} "
            "(${first_version}), another interpreter: run the package with ${EQMAP_PYTHON}, or "
            "build it for that one (see the README's Install)")
  endif()
endif()
