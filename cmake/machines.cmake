# Which machine this build is for, and which of its files each module takes.
#
# What differs between machines sits in files named <stem>-<machine>.cc, such
# as app/signal_entry-x86_64.cc or console/system_write/linux-aarch64.cc.
# Where a machine needs nothing of its own, or is none of those below, it
# takes <stem>-generic.cc, as with app/signal_entry-generic.cc; a few stems
# have no generic file, where other machines need nothing at all.
include_guard(GLOBAL)

# Each machine, its fields separated by blanks: its name in file names, the
# processor names that CMake may give it (a regular expression), and its
# pointer size where that tells apart ABIs that share a processor name ("-"
# where it does not). The first that matches wins; a processor that none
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
  "ppc64le ^(ppc64le|ppc64el|powerpc64le)$ -"
  "mips64 ^mips64(el)?$ 8"
  "mips ^mips(el)?$ -"
  "sparc64 ^sparc64$ 8"
  "alpha ^alpha$ -"
  "hppa ^(hppa|parisc)(64)?$ 4"
  "sh4 ^sh4a?$ -"
)
set(TQE_MACHINE generic)
foreach(entry IN LISTS tqe_machines)
  string(REPLACE " " ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 processors)
  list(GET entry 2 pointer_size)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "${processors}"
     AND (pointer_size STREQUAL "-" OR CMAKE_SIZEOF_VOID_P EQUAL pointer_size))
    set(TQE_MACHINE ${name})
    break()
  endif()
endforeach()

# The file <stem>-<machine>.cc of this machine, or <stem>-generic.cc where
# the machine has none of its own; with OPTIONAL, nothing where neither
# exists. `stem` is relative to the current source directory.
function(tqe_machine_file variable stem)
  cmake_parse_arguments(PARSE_ARGV 2 arg "OPTIONAL" "" "")
  set(file)
  foreach(candidate IN ITEMS ${stem}-${TQE_MACHINE}.cc ${stem}-generic.cc)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${candidate})
      set(file ${candidate})
      break()
    endif()
  endforeach()
  if(NOT file AND NOT arg_OPTIONAL)
    message(FATAL_ERROR "Neither ${stem}-${TQE_MACHINE}.cc nor ${stem}-generic.cc in ${CMAKE_CURRENT_SOURCE_DIR}")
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
message(STATUS "Machine files: ${TQE_MACHINE}; write routine: ${TQE_WRITE_ROUTINE}")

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
