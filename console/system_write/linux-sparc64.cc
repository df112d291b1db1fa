// 64-bit SPARC Linux: the write routine, and where an interrupted thread
// resumes.
#include <signal.h>  // NOLINT(modernize-deprecated-headers): struct sigcontext is Linux's.

#include <cstdint>
#include <string_view>

#include "console/system_write/system_write.h"

// fd, data, size, noted and seen arrive in %o0 to %o4; the system call, ta
// 0x6d, takes its number, 4, in %g1 and the first three where they are. It
// flags an error by the carry of the 64-bit condition codes, with the
// positive error number in %o0, which the routine negates. A leaf routine:
// no register window of its own, the return address in %o7. Each branch's
// delay slot holds an instruction that is harmless either way; the
// comparison is of the 32-bit words. -4 is -EINTR.
asm(R"(
  .text
  .globl tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .hidden tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .type tqe_system_write, @function
tqe_system_write:
tqe_write_window:
  lduw [%o3], %g1
  cmp %g1, %o4
  bne,pn %icc, tqe_write_called_off
   mov 4, %g1
  ta 0x6d
tqe_write_window_end:
  bcc,pt %xcc, 1f
   nop
  neg %o0
1:
  retl
   nop
tqe_write_called_off:
  retl
   mov -4, %o0
  .size tqe_system_write, .-tqe_system_write
)");

using std::string_view_literals::operator""sv;

// The system call instruction, ta 0x6d, as it lies in memory (big-endian).
const std::string_view console::system_call_instruction = "\x91\xd0\x20\x6d"sv;

void console::call_off_write(void* context) noexcept {
  // A SPARC thread resumes at a pair of addresses: the instruction to run
  // next, tpc, and the one after it, tnpc, which a branch's delay slot
  // points elsewhere. Both move, or the thread runs one instruction of the
  // call-off and then goes back into the window. The kernel hands a handler
  // of SA_SIGINFO the old-style sigcontext, whose registers follow the 128
  // bytes of the signal's information.
  auto& registers = static_cast<sigcontext*>(context)->sigc_regs;
  const std::uintptr_t resume = write_resume_point(registers.tpc);
  if (resume == registers.tpc) return;
  registers.tpc = resume;
  registers.tnpc = resume + 4;
}
