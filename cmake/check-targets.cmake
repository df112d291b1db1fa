# Fails when a target or a machine was added in part, and names the piece
# left out: what the presets, the targets table and the machines' files must
# agree on, which CMake itself would either not check or, for a preset left
# out, refuse with a message that names nothing. Run as
#   cmake -P cmake/check-targets.cmake
# .ci/test runs it before its workflows, and the native builds as the test
# scripts/targets.
cmake_minimum_required(VERSION 3.25)
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH root)
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
set(problems)

# The machines of cmake/machines.cmake's table, by their names in file names,
# and each one's kin, where it names one, which must be a machine too.
file(STRINGS ${root}/cmake/machines.cmake machine_lines REGEX "^  \"[a-z0-9_]+ ")
list(TRANSFORM machine_lines REPLACE "^  \"([a-z0-9_]+) .*" "\\1" OUTPUT_VARIABLE machines)
foreach(line IN LISTS machine_lines)
  if(line MATCHES "^  \"([a-z0-9_]+) [^ ]+ [^ ]+ ([^ \"]+)\"")
    if(NOT CMAKE_MATCH_2 IN_LIST machines)
      list(APPEND problems "cmake/machines.cmake: the kin ${CMAKE_MATCH_2} of ${CMAKE_MATCH_1} is no machine of the table")
    endif()
  endif()
endforeach()

# Each write routine is a known machine's.
file(GLOB routines RELATIVE ${root}/console/system_write ${root}/console/system_write/linux-*.cc)
foreach(routine IN LISTS routines)
  string(REGEX REPLACE "^linux-(.*)\\.cc$" "\\1" machine ${routine})
  if(NOT machine IN_LIST machines)
    list(APPEND problems "console/system_write/${routine}: no machine ${machine} in the table tqe_machines of "
      "cmake/machines.cmake")
  endif()
endforeach()

# Each row of the targets table names a known machine, and a cross target
# has what its toolchain needs.
tqe_target_names(targets)
set(seen)
foreach(target IN LISTS targets)
  if(target IN_LIST seen)
    list(APPEND problems "cmake/targets.txt: two rows named ${target}")
  endif()
  list(APPEND seen ${target})
  tqe_target_facts(${target})
  if(tqe_target_machine AND NOT tqe_target_machine IN_LIST machines AND NOT tqe_target_machine STREQUAL generic)
    list(APPEND problems "cmake/targets.txt: ${target}'s machine ${tqe_target_machine} is neither generic nor "
      "in the table tqe_machines of cmake/machines.cmake")
  endif()
  if(tqe_target_triple)
    foreach(column IN ITEMS machine processor emulator packages)
      if(NOT tqe_target_${column})
        list(APPEND problems "cmake/targets.txt: the cross target ${target} has no ${column}")
      endif()
    endforeach()
  endif()
endforeach()

# The presets of `kind` that are not hidden, in `variable`; and for each
# one, its JSON object in preset_<kind>_<name>.
file(READ ${root}/CMakePresets.json presets)
macro(read_presets variable kind)
  set(${variable})
  string(JSON count LENGTH "${presets}" ${kind})
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON preset GET "${presets}" ${kind} ${i})
    string(JSON name GET "${preset}" name)
    string(JSON hidden ERROR_VARIABLE no_hidden GET "${preset}" hidden)
    if(NOT hidden)
      list(APPEND ${variable} ${name})
      set(preset_${kind}_${name} "${preset}")
    endif()
  endforeach()
endmacro()
read_presets(configure configurePresets)
read_presets(build buildPresets)
read_presets(test testPresets)
read_presets(workflow workflowPresets)

# The program preset builds the program alone: no tests, so no workflow.
foreach(preset IN LISTS configure workflow)
  if(NOT preset IN_LIST targets AND NOT preset STREQUAL program)
    list(APPEND problems "CMakePresets.json: the preset ${preset} has no row in cmake/targets.txt")
  endif()
endforeach()
foreach(target IN LISTS targets)
  foreach(kind IN ITEMS configure build test workflow)
    if(NOT target IN_LIST ${kind})
      list(APPEND problems "CMakePresets.json: the target ${target} has no ${kind} preset of its name")
    endif()
  endforeach()
  foreach(kind IN ITEMS build test)
    if(target IN_LIST ${kind})
      string(JSON configure_preset ERROR_VARIABLE none GET "${preset_${kind}Presets_${target}}" configurePreset)
      if(NOT configure_preset STREQUAL target)
        list(APPEND problems "CMakePresets.json: the ${kind} preset ${target} is not of the configure preset ${target}")
      endif()
    endif()
  endforeach()
  if(target IN_LIST workflow)
    foreach(step RANGE 2)
      string(JSON type ERROR_VARIABLE none GET "${preset_workflowPresets_${target}}" steps ${step} type)
      string(JSON name ERROR_VARIABLE none GET "${preset_workflowPresets_${target}}" steps ${step} name)
      if(NOT name STREQUAL target)
        list(APPEND problems "CMakePresets.json: step ${step} (${type}) of the workflow ${target} is not ${target}'s")
      endif()
    endforeach()
  endif()
  # A cross target's facts come from its row through the cross preset.
  tqe_target_facts(${target})
  if(tqe_target_triple AND target IN_LIST configure)
    string(JSON inherits ERROR_VARIABLE none GET "${preset_configurePresets_${target}}" inherits)
    if(NOT inherits STREQUAL cross)
      list(APPEND problems "CMakePresets.json: the configure preset of the cross target ${target} does not inherit "
        "cross")
    endif()
  endif()
endforeach()

# A check that read nothing would pass whatever is missing.
foreach(list IN ITEMS machines routines targets configure workflow)
  if(NOT ${list})
    list(APPEND problems "cmake/check-targets.cmake found no ${list}: it no longer reads the files as they are")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " problems)
  message(FATAL_ERROR "A target or a machine is missing a piece:\n  ${problems}")
endif()
message(STATUS "Every target and machine has all its pieces: targets ${targets}; machines ${machines}")
