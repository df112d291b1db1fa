// How the POSIX fault handler tells faults apart, open to tests.
#pragma once

#include <signal.h>  // NOLINT(modernize-deprecated-headers): siginfo_t is POSIX only.

#include <cstdint>

#include "app/platform.h"

namespace platform {

/// A signal that a hardware fault raises, and its name.
struct fault_signal {
  int number;
  const char* name;
};

/// Every signal that the fault handler takes: the faults'; SIGTRAP, which a
/// breakpoint raises; and SIGSYS, which a sandbox raises for a system call
/// that it traps.
inline constexpr fault_signal fault_signals[] = {
    {.number = SIGSEGV, .name = "SIGSEGV"}, {.number = SIGBUS, .name = "SIGBUS"},
    {.number = SIGFPE, .name = "SIGFPE"},   {.number = SIGILL, .name = "SIGILL"},
    {.number = SIGTRAP, .name = "SIGTRAP"}, {.number = SIGSYS, .name = "SIGSYS"},
};

// Codes that glibc names only in its later versions, if at all (2.36 names
// neither): the kernel's values (asm-generic/siginfo.h), the same on every
// machine.
#ifdef TRAP_PERF
inline constexpr int trap_perf = TRAP_PERF;  ///< SIGTRAP of a perf event opened with sigtrap.
#else
inline constexpr int trap_perf = 6;
#endif
#ifdef SYS_SECCOMP
inline constexpr int sys_seccomp = SYS_SECCOMP;  ///< SIGSYS of a system call that a seccomp filter trapped.
#else
inline constexpr int sys_seccomp = 1;
#endif

/// Whether the instruction running raised signal `signal` with `info`: false
/// for one that a process sent, and for one whose code says that the kernel
/// raised it for something else, such as a perf event's trap or a memory
/// failure found elsewhere. Such a signal is no fault of the program's.
[[nodiscard]] bool raised_by_the_instruction(int signal, const siginfo_t& info);

/// The room that the main thread's stack may take: from `low` up to `top`,
/// the top of the program's frames. A fault there, or just below, is an
/// overflow: the stack grows by itself everywhere else within it. Above the
/// frames lie only the program's start's, its arguments and its environment,
/// which no overflow reaches, and an emulator may map other memory just
/// beyond them. Where the stack grows up, as on PA-RISC, all of it is the
/// other way round: the frames start at `low`, and an overflow faults up to
/// `top` or just above.
struct stack_bounds {
  std::uintptr_t low;
  std::uintptr_t top;
  bool grows_up = false;
};

/// How far beyond the stack's room an overflow can fault: a frame larger than
/// this may land further off.
inline constexpr std::uintptr_t overflow_reach = std::uintptr_t{64} * 1024;

/// The main stack's room for a stack-size limit (`unlimited` when there is
/// none), from `frames_start`, where the program's frames start: below it,
/// or above it where the stack `grows_up`. Found from no machine-specific
/// state.
[[nodiscard]] stack_bounds stack_room(std::uintptr_t frames_start, std::uintptr_t limit, bool unlimited,
                                      bool grows_up = false);

/// The condition and message for fault `signal` with `info`.
[[nodiscard]] fault_verdict classify_fault(int signal, const siginfo_t& info, const stack_bounds& stack);

}  // namespace platform
