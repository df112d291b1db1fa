# 32-bit ARM with hardware floating point: 32-bit addresses and long.
set(tqe_triple arm-linux-gnueabihf)
set(tqe_processor armv7l)
set(tqe_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
