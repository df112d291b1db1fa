# Included by cross.cmake for a Linux target, built with Debian's cross
# compilers and run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)

# C as well as C++: GoogleTest's own project enables both languages.
set(CMAKE_C_COMPILER ${tqe_triple}-gcc)
set(CMAKE_CXX_COMPILER ${tqe_triple}-g++)

# Tests, test discovery and the tests' child processes run the target's
# programs through Debian's qemu-user, by its full path since the tests start
# their children with execv. -L points it at the cross tree for the dynamic
# loader and libraries, so the machine needs no binfmt registration. The
# loader would still read the machine's own library cache, which lists the
# machine's 32-bit x86 libraries where they are installed: an i386 program
# would then load that C library with the cross tree's loader, whose build
# it does not match, and its forks hang. The cross tree's libraries come
# first.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${tqe_target_emulator} -L /usr/${tqe_triple}
  -E LD_LIBRARY_PATH=/usr/${tqe_triple}/lib)
