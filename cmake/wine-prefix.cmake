# Makes a Wine prefix ready and starts its server for good, so that neither a
# test nor test discovery waits for the prefix's creation or finds Wine's
# messages about it on its standard error; then sees that Wine really runs
# programs of the target's kind. Run as
#   cmake -DWINE_BIN=<Wine's programs> -DWINE=<its wine> -DWINEPREFIX=<prefix>
#     -DWINEDLLPATH=<more DLLs, or nothing> -DSYSTEM_FOLDER=<system32 or syswow64> -P wine-prefix.cmake
# `wineserver -k`, with the same WINEPREFIX, stops the server again.
file(MAKE_DIRECTORY ${WINEPREFIX})
set(ENV{WINEPREFIX} ${WINEPREFIX})
set(ENV{WINEDEBUG} -all)
# The prefix is made with them: it gets its 32-bit system folder then only.
if(WINEDLLPATH)
  set(ENV{WINEDLLPATH} ${WINEDLLPATH})
endif()
# No menu entries or file associations for the user's desktop, and no search
# for Mono or Gecko, which no test needs.
set(ENV{WINEDLLOVERRIDES} "winemenubuilder.exe=d;mscoree,mshtml=")

# Wine before 10 (Debian 12 has 8.0) runs a 32-bit program only in an
# experimental WoW64 mode, in which a breakpoint instruction ends the program
# at once with status 0 and nothing more written: no exception reaches it,
# where Wine 10 raises EXCEPTION_BREAKPOINT as Windows does. A run that ends
# so could not be told from a complete one.
if(SYSTEM_FOLDER STREQUAL syswow64)
  execute_process(COMMAND ${WINE} --version OUTPUT_VARIABLE version ERROR_QUIET TIMEOUT 600)
  string(REGEX MATCH "[0-9]+(\\.[0-9]+)*" version "${version}")
  if(NOT version VERSION_GREATER_EQUAL 10)
    message(FATAL_ERROR "Wine ${version} runs 32-bit programs only in an experimental WoW64 mode, which ends a "
      "program at a breakpoint instruction with status 0, as if it had run to its end: the 32-bit tests need "
      "Wine 10 or later, as Debian 13 has.")
  endif()
endif()

# Runs one of Wine's programs, its messages in <prefix>-<step>.log: a file
# rather than a pipe, since the server and Wine's services outlive this
# script, and a pipe they held would keep its reader waiting for them.
function(wine step)
  set(log ${WINEPREFIX}-${step}.log)
  execute_process(COMMAND ${ARGN} INPUT_FILE /dev/null OUTPUT_FILE ${log} ERROR_FILE ${log}
    TIMEOUT 600 RESULT_VARIABLE result)
  set(result ${result} PARENT_SCOPE)
endfunction()

# A server already running for this prefix keeps running; this one then exits.
wine(server ${WINE_BIN}/wineserver -p)
# Creates the prefix the first time (many seconds), later only checks it.
wine(boot ${WINE} wineboot --init)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "wineboot --init failed (${result}); see ${WINEPREFIX}-boot.log.")
endif()
# A program that crashes ends at once with its exception code as its status,
# as on Windows without a debugger, instead of waiting many seconds for
# Wine's debugger to write a backtrace. Wine still names the fault in one line
# on the program's standard error.
# (Not through wine(): an empty argument would not survive the call.)
execute_process(COMMAND ${WINE} reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug"
  /v Debugger /d "" /f
  INPUT_FILE /dev/null OUTPUT_FILE ${WINEPREFIX}-debugger.log ERROR_FILE ${WINEPREFIX}-debugger.log
  TIMEOUT 600 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Turning off Wine's debugger failed (${result}); see ${WINEPREFIX}-debugger.log.")
endif()
# No graphics driver: no program here opens a window, and without a display
# Wine 10's Wayland driver sometimes writes a complaint about XDG_RUNTIME_DIR
# to the standard error of the program that Wine starts.
wine(graphics ${WINE} reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Turning off Wine's graphics driver failed (${result}); see ${WINEPREFIX}-graphics.log.")
endif()

# Wine may end a program that it cannot run with status 0 and nothing
# written, as wine64 does with a 32-bit one when it lacks the DLLs of its
# WoW64 mode: every test would then watch runs that never happened. One of
# Wine's own programs of the target's kind must write what it is asked to.
set(token wine-runs-${SYSTEM_FOLDER}-programs)
wine(probe ${WINE} C:\\windows\\${SYSTEM_FOLDER}\\cmd.exe /c echo ${token})
file(STRINGS ${WINEPREFIX}-probe.log said REGEX "^${token}")
if(NOT said)
  message(FATAL_ERROR "Wine ran its own ${SYSTEM_FOLDER}\\cmd.exe with status ${result}, but it did not write "
    "${token} as asked; see ${WINEPREFIX}-probe.log. A 32-bit program needs the DLLs of Debian's libwine:i386 "
    "(after `dpkg --add-architecture i386`) and a kernel that runs 32-bit system calls; a prefix made without "
    "those DLLs lacks its 32-bit folder: remove ${WINEPREFIX} and build again.")
endif()
