// How the Windows fault handler tells faults apart, open to tests, and what
// each machine's file, platform-windows-<machine>.cc, gives the handler that
// both machines share.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/platform.h"

namespace platform {

/// The condition and message for an exception with `code`; `address` is the
/// inaccessible data's, for an access violation.
[[nodiscard]] fault_verdict classify_exception(std::uint32_t code, std::uintptr_t address);

/// Whether an exception with `code` is a fault to end the run: errors and
/// warnings. Success and information codes, such as each C++ throw's and a
/// debugger's messages, pass on untouched.
[[nodiscard]] bool is_fault(std::uint32_t code);

/// The routine that the fault handler's record in the thread's chain of
/// handlers names, on a machine whose faults go down that chain (32-bit
/// x86), for tests to find there; nullptr where a vectored handler sees
/// faults first.
[[nodiscard]] const void* chain_routine() noexcept;

/// For each machine's handler: when `record` is a fault, points `context` at
/// the ending of the run, on a stack of its own, and returns true; the thread
/// is to resume there. False for any other exception.
[[nodiscard]] bool take_fault(const EXCEPTION_RECORD& record, CONTEXT& context) noexcept;

// What each machine's file gives the shared handler.
namespace machine {

/// Makes every fault on the calling thread reach take_fault before any other
/// handler, through `record` where the machine links one. False where the
/// system refuses.
[[nodiscard]] bool put_handler_first(handler_record& record);

/// Takes `record` off the thread's chain, where put_handler_first linked it.
void unlink(handler_record& record) noexcept;

/// Makes `context` resume at `resume` with the stack pointer `stack`.
void resume_at(CONTEXT& context, std::uintptr_t stack, void (*resume)()) noexcept;

/// Gives `context` the floating-point control that the program started with:
/// `mxcsr` for SSE, `x87_control` for the x87 unit.
void restore_float_control(CONTEXT& context, DWORD mxcsr, WORD x87_control) noexcept;

}  // namespace machine

}  // namespace platform
