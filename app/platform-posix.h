// How the POSIX fault handler tells faults apart, open to tests.
#pragma once

#include <signal.h>  // NOLINT(modernize-deprecated-headers): siginfo_t is POSIX only.

#include <cstdint>

#include "console/condition.h"

namespace platform {

/// What a fault is reported as: the same condition and message on every platform.
struct fault_verdict {
  const console::condition_id* condition;
  const char* message;
};

/// The faulting thread's stack pointer (0 when unknown) and an address above its frames.
struct stack_bounds {
  std::uintptr_t pointer;
  std::uintptr_t top;
};

/// A stack overflow faults close below the stack pointer; only a frame
/// larger than this can fault further below it.
inline constexpr std::uintptr_t overflow_reach = std::uintptr_t{64} * 1024;

/// The condition and message for fault `signal` with `info`.
[[nodiscard]] fault_verdict classify_fault(int signal, const siginfo_t& info, const stack_bounds& stack);

}  // namespace platform
