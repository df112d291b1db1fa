// SuperH (SH-4) Linux, little-endian: the write routine, and where an
// interrupted thread resumes.
#include <sys/ucontext.h>

#include <string_view>

#include "console/system_write/system_write.h"

// fd, data, size and noted arrive in r4 to r7 and seen on the stack at
// @r15; the system call, trapa #31, takes its number, 4, in r3 and the first
// three where they are, and returns the result or the negated error number
// in r0. Five no-ops (or r0,r0) follow it, with which SuperH pads every
// system call for the processors of the family that need them. The
// conditional branch has no delay slot; rts has one. -4 is -EINTR.
asm(R"(
  .text
  .globl tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .hidden tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .type tqe_system_write, @function
tqe_system_write:
tqe_write_window:
  mov.l @r7, r1
  mov.l @r15, r2
  cmp/eq r1, r2
  bf tqe_write_called_off
  mov #4, r3
  trapa #31
tqe_write_window_end:
  or r0, r0
  or r0, r0
  or r0, r0
  or r0, r0
  or r0, r0
  rts
  nop
tqe_write_called_off:
  rts
  mov #-4, r0
  .size tqe_system_write, .-tqe_system_write
)");

using std::string_view_literals::operator""sv;

// The system call instruction, trapa #31, as it lies in memory (little-endian).
const std::string_view console::system_call_instruction = "\x1f\xc3"sv;

void console::call_off_write(void* context) noexcept {
  auto& pc = static_cast<ucontext_t*>(context)->uc_mcontext.pc;
  pc = static_cast<unsigned int>(write_resume_point(pc));
}
