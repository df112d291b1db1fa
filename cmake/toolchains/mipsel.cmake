# 32-bit little-endian MIPS, o32: the fifth argument on the stack.
set(tqe_triple mipsel-linux-gnu)
set(tqe_processor mips)
set(tqe_qemu qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
