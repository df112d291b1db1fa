# 64-bit little-endian PowerPC, ELFv2.
set(tqe_triple powerpc64le-linux-gnu)
set(tqe_processor ppc64le)
set(tqe_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
