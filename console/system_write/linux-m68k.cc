// m68k Linux: the write routine, and where an interrupted thread resumes.
#include <sys/ucontext.h>

#include <cstdint>
#include <string_view>

#include "console/system_write/system_write.h"

// fd, data, size, noted and seen arrive on the stack, 12 to 28 bytes above
// it once d2 and d3, which the caller keeps, are saved; the system call,
// trap #0, takes its number, 4, in d0 and the first three in d1, d2 and d3.
// It returns the count or the negated error number in d0, as the routine
// does. The call-off point restores d2 and d3 too. -4 is -EINTR.
asm(R"(
  .text
  .globl tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .hidden tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .type tqe_system_write, @function
tqe_system_write:
  movem.l %d2-%d3, -(%sp)
tqe_write_window:
  move.l 24(%sp), %a0
  move.l (%a0), %d0
  cmp.l 28(%sp), %d0
  jne tqe_write_called_off
  move.l 12(%sp), %d1
  move.l 16(%sp), %d2
  move.l 20(%sp), %d3
  moveq #4, %d0
  trap #0
tqe_write_window_end:
  movem.l (%sp)+, %d2-%d3
  rts
tqe_write_called_off:
  moveq #-4, %d0
  movem.l (%sp)+, %d2-%d3
  rts
  .size tqe_system_write, .-tqe_system_write
)");

// The system call instruction, trap #0, as it lies in memory: bytes that
// happen to read as text, which a string of them would hide.
constexpr char trap_0[] = {'\x4e', '\x40'};
const std::string_view console::system_call_instruction(trap_0, sizeof trap_0);

// A handler of SA_SIGINFO is given a ucontext_t, which keeps the registers
// in gregs; struct sigcontext, with sc_pc, is the frame of one without.
void console::call_off_write(void* context) noexcept {
  greg_t& pc = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[R_PC];
  pc = static_cast<greg_t>(write_resume_point(static_cast<std::uintptr_t>(pc)));
}
