# IBM Z, 64-bit and big-endian.
set(tqe_triple s390x-linux-gnu)
set(tqe_processor s390x)
set(tqe_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
