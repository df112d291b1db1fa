# 32-bit ARM EABI with software floating point, ARMv5TE: 32-bit addresses and
# long, and no lock-free atomics without the kernel's help.
set(tqe_triple arm-linux-gnueabi)
set(tqe_processor armv5tel)
set(tqe_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
