# Fails if the program holds one of the paths given, which would make its
# bytes depend on where it was checked out and built. Run as
#   cmake -DPROGRAM=<program> "-DPATHS=<path>;..." -P no-checkout-path.cmake
# The program's runs of printable characters, NUL and other bytes dropped.
file(STRINGS ${PROGRAM} texts)
foreach(text IN LISTS texts)
  foreach(path IN LISTS PATHS)
    string(FIND "${text}" "${path}" at)
    if(NOT at EQUAL -1)
      string(SUBSTRING "${text}" ${at} 100 excerpt)
      message(FATAL_ERROR "${PROGRAM} holds the path ${path}, as in \"${excerpt}\".")
    endif()
  endforeach()
endforeach()
