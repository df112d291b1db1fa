# Shared by the per-architecture toolchain files: a Linux target built with
# Debian's cross compilers and run under qemu-user. The including file sets
# tqe_triple (the GNU triple of Debian's cross packages), tqe_processor and
# tqe_qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${tqe_processor})

# C as well as C++: GoogleTest's own project enables both languages.
set(CMAKE_C_COMPILER ${tqe_triple}-gcc)
set(CMAKE_CXX_COMPILER ${tqe_triple}-g++)
include(${CMAKE_CURRENT_LIST_DIR}/stop.cmake)
tqe_require_compiler(g++-${tqe_triple})

# Libraries, headers and packages come from the target's tree only; programs
# such as clang-format or the emulator run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${tqe_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests, test discovery and the tests' child processes run the target's
# programs through Debian's qemu-user, by its full path since the tests start
# their children with execv. -L points it at the cross tree for the dynamic
# loader and libraries, so the machine needs no binfmt registration. The
# loader would still read the machine's own library cache, which lists the
# machine's 32-bit x86 libraries where they are installed: an i386 program
# would then load that C library with the cross tree's loader, whose build
# it does not match, and its forks hang. The cross tree's libraries come
# first.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${tqe_qemu} -L /usr/${tqe_triple}
  -E LD_LIBRARY_PATH=/usr/${tqe_triple}/lib)
