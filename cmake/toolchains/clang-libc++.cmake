# This machine, built with Clang against LLVM's C++ library, libc++, and its
# ABI library, libc++abi, instead of GCC's libstdc++.
include(${CMAKE_CURRENT_LIST_DIR}/../llvm-programs.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/stop.cmake)

# For find_program's VALIDATOR: whether Clang `candidate` is of a supported
# version and can use the libc++ it finds, with the header that the program
# needs most from it. Debian's libc++ packages of different versions replace
# one another, and each points /usr/include/c++/v1 at its own headers, where
# a Clang older than they are still looks: they then refuse it with a
# warning, which a mere search would not notice. One refused does not hide
# the next; the names of those refused go into tqe_clang_without_libcxx.
function(tqe_clang_with_libcxx result candidate)
  set(supported TRUE)
  tqe_llvm_version_supported(supported ${candidate})
  if(NOT supported)
    set(${result} FALSE PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${candidate} -std=c++20 -stdlib=libc++ -Werror -fsyntax-only -x c++
    -include source_location /dev/null
    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    cmake_path(GET candidate FILENAME name)
    set_property(GLOBAL APPEND PROPERTY tqe_clang_without_libcxx ${name})
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# CMake reads this file again for each check that it compiles: the choice is
# made once and handed on to them.
if(NOT tqe_clang)
  tqe_find_llvm_program(tqe_clang clang++ tqe_clang_with_libcxx)
  if(NOT tqe_clang)
    set(missing "No Clang ${TQE_LLVM_VERSION_RANGE} with libc++ found")
    get_property(without_libcxx GLOBAL PROPERTY tqe_clang_without_libcxx)
    if(without_libcxx)
      list(REMOVE_DUPLICATES without_libcxx)
      list(JOIN without_libcxx ", " without_libcxx)
      string(APPEND missing " (${without_libcxx} without a libc++ that it can use)")
    endif()
    tqe_stop_configure("${missing}: install Debian's clang-<N>, libc++-<N>-dev and libc++abi-<N>-dev "
      "of one version <N>, ${TQE_LLVM_VERSION_RANGE}, that apt knows (as .ci/test does).")
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES tqe_clang)

# C as well as C++: GoogleTest's own project enables both languages. Each
# Clang's C compiler sits beside it, named as it is without the ++.
set(CMAKE_CXX_COMPILER ${tqe_clang})
string(REGEX REPLACE "\\+\\+([^/]*)$" "\\1" CMAKE_C_COMPILER ${tqe_clang})

set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -stdlib=libc++)
