# The LLVM programs that this project builds and checks with: every version
# from the oldest in llvm-versions.txt up, which .ci/test reads as well.
include_guard(GLOBAL)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/llvm-versions.txt TQE_LLVM_OLDEST REGEX "^[0-9]+$" LIMIT_COUNT 1)
# For messages, such as "clang-tidy 16 or later".
set(TQE_LLVM_VERSION_RANGE "${TQE_LLVM_OLDEST} or later")

# Sets <var> to every installed <name> of a supported version, oldest first,
# then <name> itself: Debian installs each version as <name>-<N> on the PATH
# and as /usr/lib/llvm-<N>/bin/<name>, beside an unversioned <name> that may
# be of a version too old. Each is kept only if its --version names a
# supported version. Searched afresh on each call and never cached, so that a
# configure sees what is installed now; the caller takes the first one that
# suits it.
function(tqe_find_llvm_programs var name)
  # Each version's program, by its name where it has one, else in its
  # folder: a version installed in both places is one program.
  set(candidates)
  string(REPLACE "+" "\\+" escaped_name ${name})
  string(REPLACE ":" ";" dirs "$ENV{PATH}")
  foreach(dir IN LISTS dirs)
    file(GLOB named LIST_DIRECTORIES false "${dir}/${name}-[0-9]*")
    list(APPEND candidates ${named})
  endforeach()
  file(GLOB in_llvm_dirs LIST_DIRECTORIES false "/usr/lib/llvm-[0-9]*/bin/${name}")
  list(APPEND candidates ${in_llvm_dirs})
  set(versions)
  foreach(candidate IN LISTS candidates)
    # if() evaluates every operand of an OR, so a second MATCHES would clear
    # the first one's CMAKE_MATCH_1.
    if(candidate MATCHES "/${escaped_name}-([0-9]+)$")
      set(version ${CMAKE_MATCH_1})
    elseif(candidate MATCHES "/llvm-([0-9]+)/bin/${escaped_name}$")
      set(version ${CMAKE_MATCH_1})
    else()
      continue()
    endif()
    if(version GREATER_EQUAL TQE_LLVM_OLDEST AND NOT version IN_LIST versions)
      list(APPEND versions ${version})
      set(path_${version} ${candidate})
    endif()
  endforeach()
  list(SORT versions COMPARE NATURAL)
  set(programs)
  foreach(version IN LISTS versions)
    list(APPEND programs ${path_${version}})
  endforeach()
  # find_program does not search again while the variable holds a path.
  unset(unversioned)
  find_program(unversioned NAMES ${name} NO_CACHE)
  if(unversioned)
    list(APPEND programs ${unversioned})
  endif()

  set(found)
  foreach(candidate IN LISTS programs)
    execute_process(COMMAND ${candidate} --version OUTPUT_VARIABLE version_text ERROR_QUIET)
    if(version_text MATCHES "version ([0-9]+)\\." AND CMAKE_MATCH_1 GREATER_EQUAL TQE_LLVM_OLDEST)
      list(APPEND found ${candidate})
    endif()
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()
