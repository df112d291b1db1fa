# This machine, taken for a processor that no file of the program is named
# after: its generic files (the plain write system call, the plain signal
# entry) built and tested natively, as they would be on any such machine.
set(CMAKE_SYSTEM_NAME ${CMAKE_HOST_SYSTEM_NAME})
set(CMAKE_SYSTEM_PROCESSOR unknown)
set(CMAKE_CROSSCOMPILING FALSE)
