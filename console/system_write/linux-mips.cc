// 32-bit MIPS Linux (o32): the write routine, and where an interrupted thread
// resumes.
#include <sys/ucontext.h>

#include <cstdint>
#include <string_view>

#include "console/system_write/system_write.h"

// fd, data, size and noted arrive in a0 to a3 and seen on the stack, above
// the 16 bytes kept for the first four; the system call takes its number,
// 4004, in v0 and the first three where they are. It flags an error
// by a3 not zero, with the positive error number in v0, which the routine
// negates. In order as written (noreorder): each branch's delay slot holds an
// instruction that is harmless either way. A thread interrupted in a delay
// slot resumes at its branch. -4 is -EINTR.
asm(R"(
  .text
  .set push
  .set noreorder
  .globl tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .hidden tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .type tqe_system_write, @function
tqe_system_write:
tqe_write_window:
  lw $12, 0($7)
  lw $13, 16($29)
  bne $12, $13, tqe_write_called_off
  li $2, 4004
  syscall
tqe_write_window_end:
  subu $12, $0, $2
  jr $31
  movn $2, $12, $7
tqe_write_called_off:
  jr $31
  li $2, -4
  .size tqe_system_write, .-tqe_system_write
  .set pop
)");

using std::string_view_literals::operator""sv;

// The system call instruction, syscall, as it lies in memory (little-endian).
const std::string_view console::system_call_instruction = "\x0c\x00\x00\x00"sv;

void console::call_off_write(void* context) noexcept {
  // The context keeps the address in 64 bits, on 32-bit MIPS too.
  auto& pc = static_cast<ucontext_t*>(context)->uc_mcontext.pc;
  pc = write_resume_point(static_cast<std::uintptr_t>(pc));
}
