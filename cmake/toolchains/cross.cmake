# A cross target of cmake/targets.txt, the one named by TQE_TARGET, which its
# presets set to their own name: Linux with Debian's cross compilers, run
# under qemu-user, or Windows with mingw-w64, run under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/stop.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
tqe_target_facts("${TQE_TARGET}")
if(NOT tqe_target_triple)
  tqe_stop_configure("No cross target \"${TQE_TARGET}\" in cmake/targets.txt, with its triple: "
    "a cross preset's name is its row's.")
endif()
# CMake reads this file again for each check that it compiles.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TQE_TARGET)

set(CMAKE_SYSTEM_PROCESSOR ${tqe_target_processor})
set(tqe_triple ${tqe_target_triple})
# Libraries, headers and packages come from the target's tree only; programs
# such as clang-format or the emulator run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${tqe_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(tqe_triple MATCHES "-mingw32$")
  include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
endif()
# The compiler that the toolchain names, which the row's first package brings.
string(REGEX REPLACE "[,|].*" "" tqe_compiler_package "${tqe_target_packages}")
tqe_require_compiler(${tqe_compiler_package})
