# Reads cmake/targets.txt, the table of every workflow's target.
include_guard(GLOBAL)

set(TQE_TARGET_COLUMNS name machine processor triple emulator packages not_on)

# The names of the table's rows, in their order, in `variable`.
function(tqe_target_names variable)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/targets.txt rows REGEX "^[^# ]")
  list(TRANSFORM rows REPLACE " .*" "")
  set(${variable} ${rows} PARENT_SCOPE)
endfunction()

# Sets tqe_target_<column> for each column of the row of target `name`, ""
# where the row has "-" or nothing. Sets tqe_target_name to "" where no row
# has that name.
function(tqe_target_facts name)
  set(rows)
  if(name MATCHES "^[A-Za-z0-9_-]+$")
    file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/targets.txt rows REGEX "^${name}( |$)")
  endif()
  string(REGEX REPLACE " +" ";" fields "${rows}")
  foreach(column IN LISTS TQE_TARGET_COLUMNS)
    list(POP_FRONT fields value)
    if(value STREQUAL "-")
      set(value "")
    endif()
    set(tqe_target_${column} "${value}" PARENT_SCOPE)
  endforeach()
endfunction()
