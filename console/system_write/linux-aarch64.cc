// 64-bit ARM Linux: the write routine, and where an interrupted thread resumes.
#include <sys/ucontext.h>

#include <string_view>

#include "console/system_write/system_write.h"

// fd, data, size, noted and seen arrive in x0 to x4; the system call takes
// the first three where they are and its number, 64, in x8. -4 is -EINTR.
asm(R"(
  .text
  .globl tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .hidden tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .type tqe_system_write, %function
tqe_system_write:
tqe_write_window:
  ldr w9, [x3]
  cmp w9, w4
  b.ne tqe_write_called_off
  mov x8, #64
  svc #0
tqe_write_window_end:
  ret
tqe_write_called_off:
  mov x0, #-4
  ret
  .size tqe_system_write, .-tqe_system_write
)");

using std::string_view_literals::operator""sv;

// The system call instruction, svc #0, as it lies in memory.
const std::string_view console::system_call_instruction = "\x01\x00\x00\xd4"sv;

void console::call_off_write(void* context) noexcept {
  auto& pc = static_cast<ucontext_t*>(context)->uc_mcontext.pc;
  pc = write_resume_point(pc);
}
