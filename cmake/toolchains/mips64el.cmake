# 64-bit little-endian MIPS, n64.
set(tqe_triple mips64el-linux-gnuabi64)
set(tqe_processor mips64)
set(tqe_qemu qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
