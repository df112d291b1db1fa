// x86-64 Linux: the write routine, and where an interrupted thread resumes.
#include <sys/ucontext.h>

#include <cstdint>
#include <string_view>

#include "console/system_write/system_write.h"

// fd, data, size, noted and seen arrive in rdi, rsi, rdx, rcx and r8d; the
// system call takes the first three where they are. -4 is -EINTR.
asm(R"(
  .text
  .globl tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .hidden tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .type tqe_system_write, @function
tqe_system_write:
tqe_write_window:
  movl (%rcx), %eax
  cmpl %eax, %r8d
  jne tqe_write_called_off
  movl $1, %eax
  syscall
tqe_write_window_end:
  ret
tqe_write_called_off:
  movq $-4, %rax
  ret
  .size tqe_system_write, .-tqe_system_write
)");

using std::string_view_literals::operator""sv;

// The system call instruction, syscall, as it lies in memory.
const std::string_view console::system_call_instruction = "\x0f\x05"sv;

void console::call_off_write(void* context) noexcept {
  greg_t& pc = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP];
  pc = static_cast<greg_t>(write_resume_point(static_cast<std::uintptr_t>(pc)));
}
