# Style and static analysis, as tests labelled lint. A native build checks
# every file of the modules with clang-format, each C++ file that it compiles
# (and each generic one) with clang-tidy, that each NOLINT names a check that
# runs on its file, and the shell scripts with shellcheck. A cross build
# checks with clang-tidy, for its own target, the files that only such a
# build compiles: those named after its machine or, but for POSIX, its
# platform. Each file is a test of its own, so that each ends in seconds.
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

# The first clang-tidy of the supported versions, in their order of
# preference: a newer one may bring checks that the code was not written
# against.
include(cmake/llvm-programs.cmake)
tqe_find_llvm_program(CLANG_TIDY clang-tidy tqe_llvm_version_supported)
set(tqe_missing_tools)
if(NOT CLANG_TIDY)
  list(APPEND tqe_missing_tools "clang-tidy ${TQE_LLVM_VERSION_RANGE} (Debian's clang-tidy-<N>)")
endif()
if(NOT CMAKE_CROSSCOMPILING)
  find_program(CLANG_FORMAT NAMES clang-format)
  find_program(SHELLCHECK NAMES shellcheck)
  foreach(tool IN ITEMS clang-format shellcheck)
    string(TOUPPER ${tool} variable)
    string(REPLACE "-" "_" variable ${variable})
    if(NOT ${variable})
      list(APPEND tqe_missing_tools ${tool})
    endif()
  endforeach()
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
function(tqe_lint_test name)
  add_test(NAME ${name} COMMAND ${ARGN} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS lint TIMEOUT ${tqe_lint_timeout})
endfunction()

if(CLANG_FORMAT)
  tqe_lint_test(format ${CLANG_FORMAT} --dry-run --Werror ${tqe_sources})
endif()

if(SHELLCHECK)
  set(tqe_scripts)
  file(GLOB candidates ${PROJECT_SOURCE_DIR}/.ci/* ${PROJECT_SOURCE_DIR}/bench/*)
  foreach(candidate IN LISTS candidates)
    file(STRINGS ${candidate} first_line LIMIT_COUNT 1)
    if(first_line MATCHES "^#!.*(ba|/)sh")
      cmake_path(RELATIVE_PATH candidate BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      list(APPEND tqe_scripts ${candidate})
    endif()
  endforeach()
  tqe_lint_test(shellcheck ${SHELLCHECK} ${tqe_scripts})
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
set(tqe_test_code "_test\\.cc$|/testing/")

if(NOT CLANG_TIDY)
  return()
endif()

if(NOT CMAKE_CROSSCOMPILING)
  tqe_lint_test(nolint ${CMAKE_COMMAND} -DCLANG_TIDY=${CLANG_TIDY} "-DTEST_CHECKS=${tqe_test_checks}"
    "-DTEST_CODE=${tqe_test_code}" "-DFILES=${tqe_sources}" -P ${PROJECT_SOURCE_DIR}/cmake/nolint-check.cmake)
endif()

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

# Whether clang-tidy parses for target `triple`: Clang has no alpha, hppa or
# sh4 target, among others.
function(tqe_clang_knows_target result triple)
  set(probe ${PROJECT_BINARY_DIR}/CMakeFiles/tqe-target-probe.cc)
  file(WRITE ${probe} "int tqe_probe;\n")
  execute_process(COMMAND ${CLANG_TIDY} --quiet --checks=-*,misc-definitions-in-headers ${probe} -- --target=${triple}
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(output MATCHES "unknown target triple")
    set(${result} FALSE PARENT_SCOPE)
  else()
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

# A cross build's clang-tidy parses for the target, with the C++ headers of
# its compiler, which Clang may not find by itself (mingw-w64's, in a folder
# named for its thread model). For a target that Clang does not know, it
# parses for a stand-in of the same pointer size and byte order, with every
# header folder of the target's own compiler in place of the stand-in's: the
# code is checked against the target's C library and C++ headers, its
# types' sizes and its signal context, only the compiler's own macros and
# layout rules being the stand-in's. Nothing parses the asm statements'
# instructions but the target's assembler.
set(tqe_target_arguments)
set(tqe_own_files ".*")
if(CMAKE_CROSSCOMPILING)
  include(cmake/targets.cmake)
  tqe_target_facts("${TQE_TARGET}")
  tqe_clang_knows_target(tqe_clang_knows ${tqe_target_triple})
  if(tqe_clang_knows)
    list(APPEND tqe_target_arguments --extra-arg=--target=${tqe_target_triple})
    set(tqe_header_folders "/c\\+\\+")
  else()
    set(tqe_stand_ins_8_LITTLE_ENDIAN mips64el-linux-gnuabi64)
    set(tqe_stand_ins_8_BIG_ENDIAN mips64-linux-gnuabi64)
    set(tqe_stand_ins_4_LITTLE_ENDIAN mipsel-linux-gnu)
    set(tqe_stand_ins_4_BIG_ENDIAN mips-linux-gnu)
    set(tqe_stand_in ${tqe_stand_ins_${CMAKE_SIZEOF_VOID_P}_${CMAKE_CXX_BYTE_ORDER}})
    if(NOT tqe_stand_in)
      message(FATAL_ERROR "clang-tidy knows no target ${tqe_target_triple}, and no stand-in has its pointers of "
        "${CMAKE_SIZEOF_VOID_P} bytes and its byte order, ${CMAKE_CXX_BYTE_ORDER}: add one to cmake/style-checks.cmake.")
    endif()
    message(STATUS "Style checks: clang-tidy knows no target ${tqe_target_triple}, so it parses for ${tqe_stand_in}, "
      "with ${tqe_target_triple}'s headers")
    list(APPEND tqe_target_arguments --extra-arg=--target=${tqe_stand_in} --extra-arg=-nostdinc)
    set(tqe_header_folders ".")
  endif()
  foreach(directory IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    if(directory MATCHES "${tqe_header_folders}")
      list(APPEND tqe_target_arguments --extra-arg=-isystem${directory})
    endif()
  endforeach()
  # Its machine's and its kin's files, not the generic ones.
  set(own_machines ${TQE_MACHINE_FILES})
  list(REMOVE_ITEM own_machines generic)
  list(JOIN own_machines "|" own_machines)
  set(tqe_own_files "-(${own_machines})(_test)?\\.cc$")
  if(NOT TQE_PLATFORM STREQUAL posix)
    set(tqe_own_files "${tqe_own_files}|-${TQE_PLATFORM}(_test)?\\.cc$")
  endif()
endif()

foreach(source IN LISTS tqe_sources)
  if(NOT source MATCHES "\\.cc$" OR NOT source MATCHES "${tqe_own_files}")
    continue()
  endif()
  # A file of this build is checked with its compile command. A generic
  # file that a native build does not compile, which any machine can, is
  # checked with the flags that every file shares.
  set(compiled_with -p ${PROJECT_BINARY_DIR})
  set(flags)
  if(NOT source IN_LIST tqe_compiled)
    if(CMAKE_CROSSCOMPILING OR NOT source MATCHES "generic\\.cc$")
      continue()
    endif()
    set(compiled_with)
    set(flags -- -std=c++20 -I${PROJECT_SOURCE_DIR})
  endif()
  set(checks)
  if(source MATCHES "${tqe_test_code}")
    set(checks --checks=${tqe_test_checks})
  endif()
  tqe_lint_test(tidy/${source} ${CLANG_TIDY} ${compiled_with} --quiet ${checks} ${tqe_target_arguments} ${source}
    ${flags})
endforeach()
