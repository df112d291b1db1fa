// PA-RISC (hppa) Linux, 32-bit: the write routine, and where an interrupted
// thread resumes.
#include <sys/ucontext.h>

#include <cstdint>
#include <string_view>

#include "console/system_write/system_write.h"

// fd, data, size and noted arrive in %r26 to %r23, and seen on the stack at
// -52(%sp), the fifth argument word. The system call is a branch to the
// kernel's gateway page, ble 0x100(%sr2, %r0), which takes the first three
// where they are and its number, 4, in %r20, loaded in the branch's delay
// slot; it returns to %r31, right after that slot, with the result or the
// negated error number in %r28. The branch and its delay slot are the call:
// a thread between them is about to enter the kernel, so the window ends
// after both. -4 is -EINTR.
asm(R"(
  .text
  .globl tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .hidden tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .type tqe_system_write, @function
tqe_system_write:
tqe_write_window:
  ldw 0(%r23), %r21
  ldw -52(%sp), %r22
  comb,<> %r21, %r22, tqe_write_called_off
  nop
  ble 0x100(%sr2, %r0)
  ldi 4, %r20
tqe_write_window_end:
  bv %r0(%r2)
  nop
tqe_write_called_off:
  bv %r0(%r2)
  ldi -4, %r28
  .size tqe_system_write, .-tqe_system_write
)");

using std::string_view_literals::operator""sv;

// The system call, ble 0x100(%sr2, %r0) and the load of its number in its
// delay slot, ldi 4, %r20, as they lie in memory (big-endian).
const std::string_view console::system_call_instruction = "\xe4\x00\x82\x00\x34\x14\x00\x08"sv;

void console::call_off_write(void* context) noexcept {
  // A PA-RISC thread resumes at a queue of two addresses, the instruction
  // to run next and the one after it, which a branch's delay slot points
  // elsewhere: both move. Each address's low two bits are the privilege
  // level, which stays.
  constexpr std::uintptr_t privilege = 3;
  auto& queue = static_cast<ucontext_t*>(context)->uc_mcontext.sc_iaoq;
  const std::uintptr_t pc = queue[0] & ~privilege;
  const std::uintptr_t resume = write_resume_point(pc);
  if (resume == pc) return;
  queue[0] = resume | (queue[0] & privilege);
  queue[1] = (resume + 4) | (queue[1] & privilege);
}
