# The LLVM programs that this project builds and checks with: every version
# from the oldest in llvm-versions.txt up, which .ci/test reads as well.
include_guard(GLOBAL)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/llvm-versions.txt TQE_LLVM_OLDEST REGEX "^[0-9]+$" LIMIT_COUNT 1)
# For messages, such as "clang-tidy 16 or later".
set(TQE_LLVM_VERSION_RANGE "${TQE_LLVM_OLDEST} or later")

# For find_program's VALIDATOR: whether `program`'s --version names a
# supported version.
function(tqe_llvm_version_supported result program)
  execute_process(COMMAND ${program} --version OUTPUT_VARIABLE text ERROR_QUIET)
  if(NOT text MATCHES "version ([0-9]+)\\." OR CMAKE_MATCH_1 LESS TQE_LLVM_OLDEST)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Finds the first installed program `name` of a supported version, oldest
# first, that `validator` accepts (find_program's VALIDATOR), in `variable`.
# Debian installs each version as <name>-<N>, beside an unversioned <name>
# that may be of a version too old; the versioned names are tried for the
# next 50 versions, the unversioned one last. Searched afresh at each
# configure, never cached, so that a program installed since, or one too old
# that an earlier configure found, is seen as it is now.
macro(tqe_find_llvm_program variable name validator)
  set(tqe_llvm_names)
  math(EXPR tqe_llvm_newest_tried "${TQE_LLVM_OLDEST} + 50")
  foreach(tqe_llvm_version RANGE ${TQE_LLVM_OLDEST} ${tqe_llvm_newest_tried})
    list(APPEND tqe_llvm_names ${name}-${tqe_llvm_version})
  endforeach()
  unset(${variable})
  unset(${variable} CACHE)
  find_program(${variable} NAMES ${tqe_llvm_names} ${name} VALIDATOR ${validator} NO_CACHE)
endmacro()
