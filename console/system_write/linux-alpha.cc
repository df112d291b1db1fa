// Alpha Linux: the write routine, and where an interrupted thread resumes.
#include <sys/ucontext.h>

#include <cstdint>
#include <string_view>

#include "console/system_write/system_write.h"

// fd, data, size, noted and seen arrive in $16 to $20 (a0 to a4); the system
// call, callsys, takes its number, 4, in $0 (v0) and the first three where
// they are. It flags an error by $19 (a3) not zero, with the positive error
// number in $0, which the routine negates. The comparison is of the 32-bit
// words (subl). The routine touches neither $29 (gp) nor $28 (at). -4 is
// -EINTR.
asm(R"(
  .text
  .set noat
  .globl tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .hidden tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .type tqe_system_write, @function
tqe_system_write:
tqe_write_window:
  ldl $1, 0($19)
  subl $1, $20, $1
  bne $1, tqe_write_called_off
  lda $0, 4($31)
  callsys
tqe_write_window_end:
  beq $19, 1f
  subq $31, $0, $0
1:
  ret $31, ($26), 1
tqe_write_called_off:
  lda $0, -4($31)
  ret $31, ($26), 1
  .size tqe_system_write, .-tqe_system_write
  .set at
)");

using std::string_view_literals::operator""sv;

// The system call instruction, callsys (call_pal 0x83), as it lies in memory
// (little-endian).
const std::string_view console::system_call_instruction = "\x83\x00\x00\x00"sv;

void console::call_off_write(void* context) noexcept {
  auto& pc = static_cast<ucontext_t*>(context)->uc_mcontext.sc_pc;
  pc = static_cast<long>(write_resume_point(static_cast<std::uintptr_t>(pc)));
}
