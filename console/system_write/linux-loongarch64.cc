// 64-bit LoongArch Linux: the write routine, and where an interrupted thread resumes.
#include <sys/ucontext.h>

#include <string_view>

#include "console/system_write/system_write.h"

// fd, data, size, noted and seen arrive in a0 to a4; the system call takes the
// first three where they are and its number, 64, in a7, and gives an error back
// negated in a0. -4 is -EINTR.
asm(R"(
  .text
  .globl tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .hidden tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .type tqe_system_write, @function
tqe_system_write:
tqe_write_window:
  ld.w $t0, $a3, 0
  bne $t0, $a4, tqe_write_called_off
  ori $a7, $zero, 64
  syscall 0
tqe_write_window_end:
  ret
tqe_write_called_off:
  addi.d $a0, $zero, -4
  ret
  .size tqe_system_write, .-tqe_system_write
)");

using std::string_view_literals::operator""sv;

// The system call instruction, syscall 0, as it lies in memory.
const std::string_view console::system_call_instruction = "\x00\x00\x2b\x00"sv;

void console::call_off_write(void* context) noexcept {
  auto& pc = static_cast<ucontext_t*>(context)->uc_mcontext.__pc;
  pc = write_resume_point(pc);
}
