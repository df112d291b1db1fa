// 32-bit ARM Linux (EABI): the write routine, and where an interrupted thread resumes.
#include <sys/ucontext.h>

#include <string_view>

#include "console/system_write/system_write.h"

// fd, data, size and noted arrive in r0 to r3 and seen on the stack; the
// system call takes the first three where they are and its number, 4, in r7,
// which the routine keeps for its caller. ARM code, which Thumb callers reach
// through the linker's interworking; mvn of 3 is -4, -EINTR.
asm(R"(
  .text
  .arm
  .globl tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .hidden tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .type tqe_system_write, %function
tqe_system_write:
  push {r7, lr}
tqe_write_window:
  ldr r7, [r3]
  ldr ip, [sp, #8]
  cmp r7, ip
  bne tqe_write_called_off
  mov r7, #4
  svc #0
tqe_write_window_end:
  pop {r7, pc}
tqe_write_called_off:
  mvn r0, #3
  pop {r7, pc}
  .size tqe_system_write, .-tqe_system_write
)");

using std::string_view_literals::operator""sv;

// The system call instruction, svc #0 in ARM code, as it lies in memory (little-endian).
const std::string_view console::system_call_instruction = "\x00\x00\x00\xef"sv;

void console::call_off_write(void* context) noexcept {
  auto& pc = static_cast<ucontext_t*>(context)->uc_mcontext.arm_pc;
  pc = write_resume_point(pc);
}
