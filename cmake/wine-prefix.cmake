# Makes a Wine prefix ready and starts its server for good, so that neither a
# test nor test discovery waits for the prefix's creation or finds Wine's
# messages about it on its standard error. Run as
#   cmake -DWINE_BIN=<Wine's programs> -DWINE=<its wine> -DWINEPREFIX=<prefix> -P wine-prefix.cmake
# `wineserver -k`, with the same WINEPREFIX, stops the server again.
file(MAKE_DIRECTORY ${WINEPREFIX})
set(ENV{WINEPREFIX} ${WINEPREFIX})
set(ENV{WINEDEBUG} -all)
# No menu entries or file associations for the user's desktop, and no search
# for Mono or Gecko, which no test needs.
set(ENV{WINEDLLOVERRIDES} "winemenubuilder.exe=d;mscoree,mshtml=")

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
