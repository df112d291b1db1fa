// s390x Linux: the write routine, and where an interrupted thread resumes.
#include <sys/ucontext.h>

#include <string_view>

#include "console/system_write/system_write.h"

// fd, data, size, noted and seen arrive in r2 to r6; the system call, svc 4,
// takes the first three where they are. -4 is -EINTR.
asm(R"(
  .text
  .globl tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .hidden tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .type tqe_system_write, @function
tqe_system_write:
tqe_write_window:
  l %r0, 0(%r5)
  cr %r0, %r6
  jne tqe_write_called_off
  svc 4
tqe_write_window_end:
  br %r14
tqe_write_called_off:
  lghi %r2, -4
  br %r14
  .size tqe_system_write, .-tqe_system_write
)");

using std::string_view_literals::operator""sv;

// The system call instruction, svc 4, as it lies in memory.
const std::string_view console::system_call_instruction = "\x0a\x04"sv;

void console::call_off_write(void* context) noexcept {
  auto& pc = static_cast<ucontext_t*>(context)->uc_mcontext.psw.addr;
  pc = write_resume_point(pc);
}
