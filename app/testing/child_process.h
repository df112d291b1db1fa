// Test support: runs a program in a child process and collects what it wrote
// and how it ended, with the process started in the state a test asks for.
#pragma once

#include <chrono>
#include <string>
#include <vector>

// Each platform offers only the states that it can start a child in.
#if defined(_WIN32)
#include "app/testing/child_options-windows.h"
#else
#include "app/testing/child_options-posix.h"
#endif

namespace testing_support {

/// How long a child may run before it is taken to hang and killed: a guard
/// against a hang only, never a measure of speed, so it is the same natively
/// and under an emulator, on an idle machine and on a busy one.
inline constexpr std::chrono::minutes hang_limit{2};

// What a child wrote and how it ended. Against libc++, clang-tidy finds a
// throw behind the implicit members' calls of std::string's, which cannot throw.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct child_result {
  std::string out;           ///< Standard output, when captured.
  std::string err;           ///< What the child wrote to standard error.
  int status = -1;           ///< The exit status, or -1 when the child did not exit.
  int signal = 0;            ///< The signal that ended the child, if one did.
  bool timed_out = false;    ///< It ran past `hang_limit` and was killed.
  bool exec_failed = false;  ///< The program could not be started at all; `status` is then 127.
  std::string start_error;   ///< Why it could not be started, such as tracing refused.
};

/// Whether children start through an emulator.
[[nodiscard]] bool emulated();

/// Runs `argv` (the program first) as `options` say.
child_result run_child(const std::vector<std::string>& argv, const child_options& options = {});

}  // namespace testing_support
