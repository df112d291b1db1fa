# Fails where a NOLINT comment names a check that does not run on its file: a
# check that nothing enables hides nothing, and the comment only misleads.
# Run by the lint test nolint as
#   cmake -DCLANG_TIDY=<clang-tidy> -DTEST_CHECKS=<checks> -DTEST_CODE=<regex> -DFILES=<files> -P nolint-check.cmake
# from the source folder: test code (the files that TEST_CODE matches) gets
# the checks of .clang-tidy and then TEST_CHECKS, every other file those of
# .clang-tidy alone. A check is judged by those lists of globs, not by what
# this clang-tidy knows: a NOLINT may be for a check that only a newer
# version has.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CLANG_TIDY} --dump-config OUTPUT_VARIABLE config RESULT_VARIABLE failed)
if(failed OR NOT config MATCHES "\nChecks: *[\"']([^\"']*)")
  message(FATAL_ERROR "${CLANG_TIDY} --dump-config gave no Checks")
endif()
string(REPLACE "\\n" "" program_checks "${CMAKE_MATCH_1}")
set(test_checks "${program_checks},${TEST_CHECKS}")

# Whether `check` runs with the globs `globs`: the last glob that matches
# decides, a "-" in front of it turning the check off.
function(runs variable check globs)
  string(REPLACE "," ";" globs "${globs}")
  set(on FALSE)
  foreach(glob IN LISTS globs)
    string(STRIP "${glob}" glob)
    set(turns_on TRUE)
    if(glob MATCHES "^-(.*)")
      set(turns_on FALSE)
      set(glob "${CMAKE_MATCH_1}")
    endif()
    string(REPLACE "." "\\." pattern "${glob}")
    string(REPLACE "*" ".*" pattern "${pattern}")
    if(check MATCHES "^${pattern}$")
      set(on ${turns_on})
    endif()
  endforeach()
  set(${variable} ${on} PARENT_SCOPE)
endfunction()

set(problems)
list(REMOVE_ITEM FILES "")
foreach(file IN LISTS FILES)
  set(globs "${program_checks}")
  if(file MATCHES "${TEST_CODE}")
    set(globs "${test_checks}")
  endif()
  file(STRINGS ${file} lines REGEX "NOLINT")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "NOLINT(NEXTLINE|BEGIN|END)?\\([^)]*\\)" comments "${line}")
    foreach(comment IN LISTS comments)
      string(REGEX REPLACE "^[A-Z]*\\((.*)\\)$" "\\1" names "${comment}")
      string(REPLACE "," ";" names "${names}")
      foreach(name IN LISTS names)
        string(STRIP "${name}" name)
        # A name that ends in * stands for the checks of a group.
        string(REPLACE "*" "any" check "${name}")
        runs(enabled "${check}" "${globs}")
        if(NOT enabled)
          list(APPEND problems "${file}: ${comment} names ${name}, which does not run on this file")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(REMOVE_DUPLICATES problems)
  list(JOIN problems "\n  " problems)
  message(FATAL_ERROR "NOLINT comments that hide nothing:\n  ${problems}")
endif()
list(LENGTH FILES count)
message(STATUS "Every NOLINT of the ${count} files names a check that runs on its file")
