# GoogleTest for the tests, and how they are discovered.
include_guard(GLOBAL)

# The installed GoogleTest libraries are built for this machine and against
# GCC's C++ library. For another target, or against libc++, whose types and
# names differ, GoogleTest is built from the sources that Debian's googletest
# package ships.
# The check succeeds with any other library, so that the usual build logs no
# failed check for a configure error to be mistaken for.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("#include <version>
#ifdef _LIBCPP_VERSION
#error libc++
#endif
int main() {}" TQE_WITHOUT_LIBCXX)
if(CMAKE_CROSSCOMPILING OR NOT TQE_WITHOUT_LIBCXX)
  set(TQE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources, where the installed libraries do not fit")
  if(NOT EXISTS ${TQE_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${TQE_GOOGLETEST_SOURCE}, which the tests of this build need: "
      "install Debian's googletest package, or pass -DTQE_BUILD_TESTS=OFF to build the program alone.")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # SYSTEM: the tests see GoogleTest's headers as they do the installed ones,
  # without our warnings.
  add_subdirectory(${TQE_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Warnings in code we do not own must not fail our build, nor show in its
  # output, where they are nothing to act on: GCC 12 finds a false -Wrestrict
  # in gtest.cc at -O3 in every cross build.
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
  # Nor does its speed matter to what the tests find: GoogleTest itself is
  # built with light optimisation, in two thirds of the time.
  target_compile_options(gtest PRIVATE -w -O1)
  target_compile_options(gtest_main PRIVATE -w -O1)
  # The names find_package gives, which GoogleTest's own build may lack.
  foreach(target IN ITEMS gtest gtest_main)
    if(NOT TARGET GTest::${target})
      add_library(GTest::${target} ALIAS ${target})
    endif()
  endforeach()
else()
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "No GoogleTest found, which the tests need: install Debian's libgtest-dev, "
      "or pass -DTQE_BUILD_TESTS=OFF to build the program alone.")
  endif()
endif()

include(GoogleTest)

# An emulator that needs setting up first (Wine's prefix and server) gets
# it before the test programs, whose tests are listed when they are built, and
# before the tests when ctest runs alone.
if(TQE_EMULATOR_SETUP)
  add_custom_target(emulator_ready COMMAND ${TQE_EMULATOR_SETUP} VERBATIM)
  add_test(NAME emulator_ready COMMAND ${TQE_EMULATOR_SETUP})
  set_tests_properties(emulator_ready PROPERTIES FIXTURES_SETUP emulator)
  set(tqe_emulator_fixture PROPERTIES FIXTURES_REQUIRED emulator)
endif()

# Listing a test program's tests runs it, through the emulator in a cross
# build; on a busy machine that can take far longer than the default five
# seconds. The limit only guards against a hang, so every module's
# gtest_discover_tests gets minutes, natively too; a limit given by the module
# itself, coming later, still overrides it. Each test needs the emulator's
# setup: a module that gives PROPERTIES of its own repeats FIXTURES_REQUIRED
# emulator among them.
macro(gtest_discover_tests target)
  if(TARGET emulator_ready)
    add_dependencies(${target} emulator_ready)
  endif()
  _gtest_discover_tests(${target} DISCOVERY_TIMEOUT 300 ${tqe_emulator_fixture} ${ARGN})
endmacro()
