# Included by cross.cmake for a Windows target, built with mingw-w64 and run
# under Wine.
set(CMAKE_SYSTEM_NAME Windows)

# The posix-thread compilers: their C++ runtime has std::thread and the rest
# of the standard library's threading. C as well as C++: GoogleTest's own
# project enables both languages.
set(CMAKE_C_COMPILER ${tqe_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tqe_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${tqe_triple}-windres)

# Every program needs only the system's own DLLs: the posix-thread runtime
# otherwise loads libwinpthread's DLL, and Wine shows a DLL it cannot find as
# a silent exit with an odd status, not as an error.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Tests, test discovery and the test programs run through Debian's Wine, which
# puts no wine on the PATH. Its prefix, Wine's own Windows installation, lives
# in the build tree, so that a build touches nothing outside it.
set(tqe_wine_bin /usr/lib/wine)
set(tqe_wine_prefix ${CMAKE_BINARY_DIR}/wine)
set(tqe_wine ${tqe_wine_bin}/${tqe_target_emulator})
set(tqe_wine_environment WINEPREFIX=${tqe_wine_prefix} WINEDEBUG=-all)
# Where Wine keeps its own programs of the target's kind.
set(tqe_wine_system_folder system32)
# wine64 runs a 32-bit program in its WoW64 mode, with the i386 Windows DLLs
# of Debian's libwine:i386, which it does not look for in that package's
# folder by itself. Without them it ends such a program with status 0 before
# the program has run at all.
set(tqe_wine_dll_path "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
  set(tqe_wine_dll_path /usr/lib/i386-linux-gnu/wine)
  list(APPEND tqe_wine_environment WINEDLLPATH=${tqe_wine_dll_path})
  set(tqe_wine_system_folder syswow64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env ${tqe_wine_environment} ${tqe_wine})

# Readies the prefix and starts Wine's server before any test program runs.
set(TQE_EMULATOR_SETUP ${CMAKE_COMMAND} -DWINE_BIN=${tqe_wine_bin} -DWINE=${tqe_wine} -DWINEPREFIX=${tqe_wine_prefix}
  -DWINEDLLPATH=${tqe_wine_dll_path} -DSYSTEM_FOLDER=${tqe_wine_system_folder}
  -P ${CMAKE_CURRENT_LIST_DIR}/../wine-prefix.cmake)
