# 64-bit RISC-V.
set(tqe_triple riscv64-linux-gnu)
set(tqe_processor riscv64)
set(tqe_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
