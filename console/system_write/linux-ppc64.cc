// 64-bit big-endian PowerPC Linux (ELFv1): the write routine, and where an
// interrupted thread resumes.
#include <sys/ucontext.h>

#include <cstddef>
#include <string_view>

#include "console/system_write/system_write.h"

// fd, data, size, noted and seen arrive in r3 to r7; the system call, sc,
// takes its number, 4, in r0 and the first three where they are. It flags an
// error in the summary-overflow bit of cr0, with the positive error number in
// r3, which the routine negates. Under ELFv1 a function's symbol names its
// descriptor in .opd, the address of its code and its TOC, through which
// callers reach it; the routine uses no TOC, and the window's labels are its
// code's addresses. -4 is -EINTR.
asm(R"(
  .globl tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .hidden tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .section .opd, "aw"
  .align 3
tqe_system_write:
  .quad .L.tqe_system_write, .TOC.@tocbase, 0
  .text
  .type tqe_system_write, @function
.L.tqe_system_write:
tqe_write_window:
  lwz 9, 0(6)
  cmpw 9, 7
  bne tqe_write_called_off
  li 0, 4
  sc
tqe_write_window_end:
  bnslr
  neg 3, 3
  blr
tqe_write_called_off:
  li 3, -4
  blr
  .size tqe_system_write, .-.L.tqe_system_write
)");

// Where the context keeps the address of the next instruction (the kernel's PT_NIP).
constexpr std::size_t next_instruction = 32;

using std::string_view_literals::operator""sv;

// The system call instruction, sc, as it lies in memory.
const std::string_view console::system_call_instruction = "\x44\x00\x00\x02"sv;

void console::call_off_write(void* context) noexcept {
  auto& pc = static_cast<ucontext_t*>(context)->uc_mcontext.gp_regs[next_instruction];
  pc = write_resume_point(pc);
}
