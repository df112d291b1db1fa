# Stops the configure from a toolchain file with one message. CMake reads the
# toolchain file before it looks for the build program and the compiler, and
# after a fatal error it would still report both missing, pointing the reader
# away from the message; this run alone (nothing is cached) gets stand-ins
# for them.
macro(tqe_stop_configure)
  set(CMAKE_MAKE_PROGRAM ${CMAKE_COMMAND})
  set(CMAKE_C_COMPILER ${CMAKE_COMMAND})
  set(CMAKE_CXX_COMPILER ${CMAKE_COMMAND})
  message(FATAL_ERROR ${ARGN})
endmacro()

# Stops the configure with one message unless the compiler that the
# toolchain file names, CMAKE_CXX_COMPILER, is installed: Debian's `package`
# brings it.
macro(tqe_require_compiler package)
  find_program(tqe_compiler_found ${CMAKE_CXX_COMPILER} NO_CACHE)
  if(NOT tqe_compiler_found)
    tqe_stop_configure("No ${CMAKE_CXX_COMPILER} found: install Debian's ${package}.")
  endif()
endmacro()
