# Which machine this build is for, and which of its files each module takes.
#
# What differs between machines sits in files named <stem>-<machine>.cc, such
# as app/signal_entry-x86_64.cc or console/system_write/linux-aarch64.cc.
# Where a machine has no file of a stem, it takes its kin's, where the table
# names one, and else <stem>-generic.cc, as with app/signal_entry-generic.cc;
# a few stems have no generic file, where other machines need nothing at
# all. The write routine is each machine's own, never its kin's.
include_guard(GLOBAL)

# Each machine, its fields separated by blanks: its name in file names, the
# processor names that CMake may give it (a regular expression), its pointer
# size where that tells apart ABIs that share a processor name ("-" where it
# does not), and, where it has one, its kin: the machine whose files it takes
# where it has none of its own. The first that matches wins; a processor that none
# matches is generic. A target of cmake/targets.txt says which machine it is,
# and the configure stops where the processor picks another.
set(tqe_machines
  "x86_64 ^(x86_64|AMD64|amd64)$ 8"
  "i386 ^(i[3-6]86|x86)$ 4"
  "aarch64 ^(aarch64|arm64|ARM64)$ 8"
  "arm ^arm 4"
  "riscv64 ^riscv64 8"
  "loongarch64 ^(loongarch64|loong64)$ 8"
  "s390x ^s390x$ -"
  "ppc64 ^(ppc64|powerpc64)$ 8 powerpc"
  "powerpc ^(ppc|powerpc|ppc64|powerpc64)$ 4"
  "ppc64le ^(ppc64le|ppc64el|powerpc64le)$ - powerpc"
  "mips64 ^mips64(el)?$ 8 mips"
  "mips ^mips(el)?$ -"
  "m68k ^m68k$ -"
  "sparc64 ^sparc64$ 8"
  "alpha ^alpha$ -"
  "hppa ^(hppa|parisc)(64)?$ 4"
  "sh4 ^sh4a?$ -"
)
set(TQE_MACHINE generic)
set(tqe_kin)
foreach(entry IN LISTS tqe_machines)
  string(REPLACE " " ";" entry "${entry}")
  list(POP_FRONT entry name processors pointer_size kin)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "${processors}"
     AND (pointer_size STREQUAL "-" OR CMAKE_SIZEOF_VOID_P EQUAL pointer_size))
    set(TQE_MACHINE ${name})
    set(tqe_kin ${kin})
    break()
  endif()
endforeach()

# This machine's names in file names, its own first: its kin's where it has
# one, then generic.
set(TQE_MACHINE_FILES ${TQE_MACHINE} ${tqe_kin} generic)
list(REMOVE_DUPLICATES TQE_MACHINE_FILES)

# The file <stem>-<machine>.cc of this machine, or the first of its kin's and
# <stem>-generic.cc where it has none of its own; with OPTIONAL, nothing where
# none exists. `stem` is relative to the current source directory.
function(tqe_machine_file variable stem)
  cmake_parse_arguments(PARSE_ARGV 2 arg "OPTIONAL" "" "")
  set(file)
  list(TRANSFORM TQE_MACHINE_FILES REPLACE "(.+)" "${stem}-\\1.cc" OUTPUT_VARIABLE candidates)
  foreach(candidate IN LISTS candidates)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${candidate})
      set(file ${candidate})
      break()
    endif()
  endforeach()
  if(NOT file AND NOT arg_OPTIONAL)
    list(JOIN candidates ", " candidates)
    message(FATAL_ERROR "None of ${candidates} in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  set(${variable} ${file} PARENT_SCOPE)
endfunction()

# The write system call is made by a routine of Linux's and the machine's
# own, console/system_write/linux-<machine>.cc, where the machine has one;
# on any other machine or POSIX system by console/system_write/generic.cc.
set(TQE_WRITE_ROUTINE generic)
if(TQE_PLATFORM STREQUAL posix AND CMAKE_SYSTEM_NAME STREQUAL Linux
   AND EXISTS ${PROJECT_SOURCE_DIR}/console/system_write/linux-${TQE_MACHINE}.cc)
  set(TQE_WRITE_ROUTINE linux-${TQE_MACHINE})
endif()
list(JOIN TQE_MACHINE_FILES ", " tqe_files)
message(STATUS "Machine files: ${tqe_files}; write routine: ${TQE_WRITE_ROUTINE}")

# A processor regular expression or a pointer size that does not match, or a
# typo, would otherwise build the generic files unnoticed, without the
# machine's write routine.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
tqe_target_facts("${TQE_TARGET}")
if(tqe_target_machine AND NOT tqe_target_machine STREQUAL TQE_MACHINE)
  message(FATAL_ERROR "The target ${TQE_TARGET} of cmake/targets.txt builds the files of machine "
    "${tqe_target_machine}, but its processor ${CMAKE_SYSTEM_PROCESSOR}, with pointers of ${CMAKE_SIZEOF_VOID_P} "
    "bytes, picks those of ${TQE_MACHINE}: mend the target's processor or machine there, or the machine's line "
    "in the table tqe_machines of cmake/machines.cmake.")
endif()
