# GoogleTest for the tests, and how they are discovered.
include_guard(GLOBAL)

if(CMAKE_CROSSCOMPILING)
  # The installed GoogleTest libraries are built for this machine, not the
  # target: build GoogleTest from the sources Debian's googletest package ships.
  set(TQE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  if(NOT EXISTS ${TQE_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${TQE_GOOGLETEST_SOURCE}: install Debian's googletest package.")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # SYSTEM: the tests see GoogleTest's headers as they do the installed ones,
  # without our warnings.
  add_subdirectory(${TQE_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Warnings in code we do not own must not fail our build.
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
  # The names find_package gives, which GoogleTest's own build may lack.
  foreach(target IN ITEMS gtest gtest_main)
    if(NOT TARGET GTest::${target})
      add_library(GTest::${target} ALIAS ${target})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()

include(GoogleTest)

if(CMAKE_CROSSCOMPILING_EMULATOR)
  # Listing a test program's tests goes through the emulator, which on a busy
  # machine can take longer than the default five seconds. Every module's
  # gtest_discover_tests gets a longer limit here, which a limit given by the
  # module itself, coming later, still overrides.
  macro(gtest_discover_tests target)
    _gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${ARGN})
  endmacro()
endif()
