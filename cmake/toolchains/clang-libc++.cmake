# This machine, built with Clang against LLVM's C++ library, libc++, and its
# ABI library, libc++abi, instead of GCC's libstdc++.
include(${CMAKE_CURRENT_LIST_DIR}/stop.cmake)

# Debian installs each Clang under a versioned name beside an unversioned one
# that may be older. The newest Clang of version 16 or later (older ones lack
# <source_location>) whose libc++ is installed is taken.
function(tqe_find_clang)
  foreach(suffix IN ITEMS -21 -20 -19 -18 -17 -16 "")
    find_program(candidate NAMES clang++${suffix} NO_CACHE)
    if(NOT candidate)
      continue()
    endif()
    execute_process(COMMAND ${candidate} --version OUTPUT_VARIABLE version ERROR_QUIET)
    if(NOT version MATCHES "clang version ([0-9]+)" OR CMAKE_MATCH_1 LESS 16)
      continue()
    endif()
    # Whether this Clang's libc++ is installed, with the header that the
    # program needs most from it.
    execute_process(COMMAND ${candidate} -std=c++20 -stdlib=libc++ -E -x c++ -include source_location /dev/null
      RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(NOT failed)
      set(tqe_clang ${candidate} PARENT_SCOPE)
      set(tqe_clang_suffix "${suffix}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# CMake reads this file again for each check that it compiles: the choice is
# made once and handed on to them.
if(NOT tqe_clang)
  tqe_find_clang()
  if(NOT tqe_clang)
    tqe_stop_configure("No Clang 16 or later with libc++ found: install Debian's clang-16, libc++-16-dev "
      "and libc++abi-16-dev, or those of a later version.")
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES tqe_clang tqe_clang_suffix)

# C as well as C++: GoogleTest's own project enables both languages.
set(CMAKE_CXX_COMPILER ${tqe_clang})
cmake_path(GET tqe_clang PARENT_PATH tqe_clang_dir)
set(CMAKE_C_COMPILER ${tqe_clang_dir}/clang${tqe_clang_suffix})

set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -stdlib=libc++)
