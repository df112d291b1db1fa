# The LLVM programs that this project builds and checks with, of the versions
# in llvm-versions.txt, which .ci/test reads as well.
include_guard(GLOBAL)

# In the order of preference.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/llvm-versions.txt TQE_LLVM_VERSIONS REGEX "^[0-9]+$")
# For messages, such as "clang-tidy 16 to 19".
set(tqe_sorted ${TQE_LLVM_VERSIONS})
list(SORT tqe_sorted COMPARE NATURAL)
list(GET tqe_sorted 0 tqe_oldest)
list(GET tqe_sorted -1 tqe_newest)
set(TQE_LLVM_VERSION_RANGE "${tqe_oldest} to ${tqe_newest}")

# Sets <var> to every <name>-<version> found for the versions, in their order
# of preference, then <name> itself: Debian installs each version under its
# own name, beside an unversioned one that may be of a version too old. Each
# is kept only if its --version names one of the versions. Searched afresh on
# each call and never cached, so that a configure sees what is installed now;
# the caller takes the first one that suits it.
function(tqe_find_llvm_programs var name)
  set(found)
  set(names)
  foreach(version IN LISTS TQE_LLVM_VERSIONS)
    list(APPEND names ${name}-${version})
  endforeach()
  list(APPEND names ${name})
  foreach(candidate_name IN LISTS names)
    # find_program does not search again while the variable holds a path.
    unset(candidate)
    find_program(candidate NAMES ${candidate_name} NO_CACHE)
    if(NOT candidate)
      continue()
    endif()
    execute_process(COMMAND ${candidate} --version OUTPUT_VARIABLE version_text ERROR_QUIET)
    if(version_text MATCHES "version ([0-9]+)\\." AND CMAKE_MATCH_1 IN_LIST TQE_LLVM_VERSIONS)
      list(APPEND found ${candidate})
    endif()
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()
