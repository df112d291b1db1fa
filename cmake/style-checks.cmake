# Style and static analysis, as tests labelled lint, over the C++ files of
# the modules. Each file is a test of its own, so that each ends in seconds.
# Included by the top-level CMakeLists.txt where the tests and the style
# checks are built; tqe_modules lists the module folders.
include_guard(GLOBAL)

set(tqe_patterns ourqueue/ourqueue)
foreach(module IN LISTS tqe_modules)
  list(APPEND tqe_patterns ${module}/*.cc ${module}/*.h)
endforeach()
list(TRANSFORM tqe_patterns PREPEND ${PROJECT_SOURCE_DIR}/)
file(GLOB_RECURSE tqe_sources RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${tqe_patterns})
# A build tree inside a module's folder holds no file of the project.
if(NOT PROJECT_BINARY_DIR STREQUAL PROJECT_SOURCE_DIR)
  foreach(source IN LISTS tqe_sources)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${PROJECT_SOURCE_DIR}/${source} NORMALIZE generated)
    if(generated)
      list(REMOVE_ITEM tqe_sources ${source})
    endif()
  endforeach()
endif()

set(tqe_missing_tools)
find_program(CLANG_FORMAT NAMES clang-format)
if(NOT CLANG_FORMAT)
  list(APPEND tqe_missing_tools clang-format)
endif()
# The first clang-tidy of the supported versions, in their order of
# preference, looked up afresh at each configure: a path that an earlier
# configure cached (such as a clang-tidy too old) would hide one installed
# since.
include(cmake/llvm-programs.cmake)
unset(CLANG_TIDY CACHE)
tqe_find_llvm_programs(tqe_tidies clang-tidy)
set(CLANG_TIDY)
if(tqe_tidies)
  list(GET tqe_tidies 0 CLANG_TIDY)
else()
  list(APPEND tqe_missing_tools "clang-tidy ${TQE_LLVM_VERSION_RANGE} (Debian's clang-tidy-<N>)")
endif()
if(tqe_missing_tools)
  list(JOIN tqe_missing_tools " and " tqe_missing_tools)
  set(tqe_note "Style checks: ${tqe_missing_tools} not found")
  if("$ENV{CI}")
    message(FATAL_ERROR "${tqe_note}; under CI they must run: install them.")
  endif()
  message(STATUS "${tqe_note}, so those checks are left out (-DTQE_STYLE_CHECKS=OFF leaves all out without this note).")
endif()

# A slow machine shared with other builds may run the checks many times
# slower than an idle one; a check that hangs is still stopped.
set(tqe_lint_timeout 600)
if(CLANG_FORMAT)
  add_test(NAME format COMMAND ${CLANG_FORMAT} --dry-run --Werror ${tqe_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(format PROPERTIES LABELS lint TIMEOUT ${tqe_lint_timeout})
endif()
# Test code includes GoogleTest: every check walks through its headers and
# assertion macros, and the path analysis explores each assertion branch by
# branch, so the whole of .clang-tidy takes half a minute or more on a test
# file. Test code gets the checks that find faults, in a few seconds; the
# program's own code gets the whole of .clang-tidy. Those that .clang-tidy
# leaves out stay out here as well.
set(tqe_test_checks "-*,bugprone-*,-bugprone-easily-swappable-parameters,-bugprone-reserved-identifier,\
-bugprone-throwing-static-initialization,\
performance-*,misc-unused-*,misc-redundant-expression,modernize-use-nullptr,modernize-use-override")
if(CLANG_TIDY)
  # The files that this build compiles: one for another platform, system or
  # machine is in no target here, and in no compile command.
  set(tqe_compiled)
  foreach(module IN LISTS tqe_modules)
    get_property(targets DIRECTORY ${module} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(sources ${target} SOURCES)
      get_target_property(interface_sources ${target} INTERFACE_SOURCES)
      foreach(source IN LISTS sources interface_sources)
        if(source)
          cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR}/${module} NORMALIZE)
          cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
          list(APPEND tqe_compiled ${source})
        endif()
      endforeach()
    endforeach()
  endforeach()
  foreach(source IN LISTS tqe_sources)
    if(NOT source MATCHES "\\.cc$")
      continue()
    endif()
    # A file of this build is checked with its compile command. A generic
    # file that it does not compile, which any machine can, is checked
    # with the flags that every file shares.
    set(compiled_with -p ${PROJECT_BINARY_DIR})
    set(flags)
    if(NOT source IN_LIST tqe_compiled)
      if(NOT source MATCHES "generic\\.cc$")
        continue()
      endif()
      set(compiled_with)
      set(flags -- -std=c++20 -I${PROJECT_SOURCE_DIR})
    endif()
    set(checks)
    if(source MATCHES "_test\\.cc$|/testing/")
      set(checks --checks=${tqe_test_checks})
    endif()
    add_test(NAME tidy/${source} COMMAND ${CLANG_TIDY} ${compiled_with} --quiet ${checks} ${source} ${flags}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(tidy/${source} PROPERTIES LABELS lint TIMEOUT ${tqe_lint_timeout})
  endforeach()
endif()
