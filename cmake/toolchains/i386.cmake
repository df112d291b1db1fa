# 32-bit x86: 32-bit addresses and long, arguments on the stack.
set(tqe_triple i686-linux-gnu)
set(tqe_processor i686)
set(tqe_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
