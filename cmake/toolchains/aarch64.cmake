# 64-bit ARM.
set(tqe_triple aarch64-linux-gnu)
set(tqe_processor aarch64)
set(tqe_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
