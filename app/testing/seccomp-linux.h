// Test support: a seccomp filter of a test's own, which the child installs
// right before exec: a sandbox that refuses or traps some system calls of the
// program, and lets every other through. Linux only, and only where the child
// is the program itself: under qemu-user it would be the emulator's calls
// that the filter sees.
#pragma once

#include <cstdint>
#include <vector>

#include "app/testing/child_process.h"

namespace testing_support {

/// What a filter does with a system call that a rule takes.
enum class sandbox_action : std::uint8_t {
  trap,    ///< SECCOMP_RET_TRAP: the call does not run, and SIGSYS is raised.
  refuse,  ///< SECCOMP_RET_ERRNO: the call does not run, and fails with `error`.
};

/// A system call's argument that a rule asks for: argument `index` (0 to 5)
/// holds `value` in its low 32 bits.
struct argument_is {
  int index;
  std::uint32_t value;
};

/// The calls of one system call that a filter takes, and what it does with
/// them: every call, or those whose arguments are all as `when` says.
struct sandbox_rule {
  long system_call;
  sandbox_action action = sandbox_action::trap;
  int error = 0;
  std::vector<argument_is> when = {};
};

/// A step before exec that installs a filter of `rules`, the first that
/// takes a call deciding it.
[[nodiscard]] child_step sandbox(const std::vector<sandbox_rule>& rules);

}  // namespace testing_support
