# GoogleTest and gmock for the tests, and how they are discovered.
include_guard(GLOBAL)

# The installed GoogleTest and gmock libraries are built for this machine
# and against GCC's C++ library. For another target, or against libc++, whose
# types and names differ, both are built from the sources that Debian's
# googletest package ships.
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
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # SYSTEM: the tests see GoogleTest's headers as they do the installed ones,
  # without our warnings.
  add_subdirectory(${TQE_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Warnings in code we do not own must not fail our build, nor show in its
  # output, where they are nothing to act on: GCC 12 finds a false -Wrestrict
  # in gtest.cc at -O3 in every cross build. Nor does its speed matter to
  # what the tests find: GoogleTest itself is built with light optimisation,
  # in two thirds of the time.
  foreach(target IN ITEMS gtest gtest_main gmock gmock_main)
    set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
    target_compile_options(${target} PRIVATE -w -O1)
    # The names find_package gives, which GoogleTest's own build may lack.
    if(NOT TARGET GTest::${target})
      add_library(GTest::${target} ALIAS ${target})
    endif()
  endforeach()
else()
  find_package(GTest QUIET)
  if(NOT GTest_FOUND OR NOT TARGET GTest::gmock)
    message(FATAL_ERROR "No GoogleTest with gmock found, which the tests need: install Debian's libgtest-dev "
      "and libgmock-dev, or pass -DTQE_BUILD_TESTS=OFF to build the program alone.")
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

# Adds each test of a GoogleTest program as a test of its own, found by
# running the program once it is built. Listing them runs it through the
# emulator in a cross build, which on a busy machine can take far longer than
# the default five seconds; the limit only guards against a hang, so it is
# minutes, natively too. Each test needs the emulator's setup: a caller that
# gives PROPERTIES of its own repeats FIXTURES_REQUIRED emulator among them.
# A parameterized test's case is named by its own name alone, never by the
# bytes of its parameter.
function(tqe_discover_tests target)
  if(TARGET emulator_ready)
    add_dependencies(${target} emulator_ready)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 300 NO_PRETTY_VALUES ${tqe_emulator_fixture} ${ARGN})
endfunction()
