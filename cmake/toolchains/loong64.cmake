# 64-bit LoongArch (LP64D).
set(tqe_triple loongarch64-linux-gnu)
set(tqe_processor loongarch64)
set(tqe_qemu qemu-loongarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
