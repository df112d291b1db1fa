// 32-bit x86 Linux: the write routine, and where an interrupted thread resumes.
#include <sys/ucontext.h>

#include <cstdint>
#include <string_view>

#include "console/system_write/system_write.h"

// fd, data, size, noted and seen arrive on the stack, 8 to 24 bytes above it
// once ebx, which the caller keeps, is saved; the system call, int 0x80,
// takes its number, 4, in eax and the first three in ebx, ecx and edx. The
// call-off point restores ebx too. -4 is -EINTR.
asm(R"(
  .text
  .globl tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .hidden tqe_system_write, tqe_write_window, tqe_write_window_end, tqe_write_called_off
  .type tqe_system_write, @function
tqe_system_write:
  pushl %ebx
tqe_write_window:
  movl 20(%esp), %eax
  movl (%eax), %eax
  cmpl 24(%esp), %eax
  jne tqe_write_called_off
  movl 8(%esp), %ebx
  movl 12(%esp), %ecx
  movl 16(%esp), %edx
  movl $4, %eax
  int $0x80
tqe_write_window_end:
  popl %ebx
  ret
tqe_write_called_off:
  movl $-4, %eax
  popl %ebx
  ret
  .size tqe_system_write, .-tqe_system_write
)");

using std::string_view_literals::operator""sv;

// The system call instruction, int $0x80, as it lies in memory.
const std::string_view console::system_call_instruction = "\xcd\x80"sv;

void console::call_off_write(void* context) noexcept {
  greg_t& pc = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP];
  pc = static_cast<greg_t>(write_resume_point(static_cast<std::uintptr_t>(pc)));
}
