// Test support: runs a program in a child process and collects what it wrote
// and how it ended, with the process started in the state a test asks for.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

/// Where the child's standard output goes.
enum class output : std::uint8_t {
  captured,
  dev_full,
  closed,
  pipe_without_reader,
  file_limited,  ///< A file that may grow to `file_limit` bytes; `out` is its content.
  merged,        ///< The same pipe as standard error, so `err` shows both in order.
  stalled,       ///< A pipe of `stalled_capacity` bytes that nobody reads until the child has ended.
  read_only,     ///< A file opened for reading only.
  full,          ///< A pipe full before the child starts, read only once the child has ended.
};

/// The file-size limit of `output::file_limited`.
inline constexpr int file_limit = 100;

/// The capacity of the pipe of `output::stalled`.
inline constexpr std::size_t stalled_capacity = 65536;

/// How long a child may run before it is taken to hang and killed: a guard
/// against a hang only, never a measure of speed, so it is the same natively
/// and under an emulator, on an idle machine and on a busy one.
inline constexpr std::chrono::minutes hang_limit{2};

/// The room left in standard error's pipe when `stderr_nearly_full` is set:
/// less than any failure report.
inline constexpr std::size_t stderr_room = 10;

struct child_options {
  output stdout_to = output::captured;
  /// Standard error is a non-blocking pipe with `stderr_room` bytes free.
  bool stderr_nearly_full = false;
  /// Standard error is a pipe whose only reader was closed before the child started.
  bool stderr_without_reader = false;
  /// The child starts with the fault signals (platform::fault_signals) blocked.
  bool block_fault_signals = false;
  /// The child's data-segment limit in bytes; 0 leaves it as it is.
  std::size_t data_limit = 0;
  /// The child's stack-size limit in bytes; 0 leaves it as it is.
  std::size_t stack_limit = 0;
  /// Sent to the child once it waits on the full pipe of `output::stalled`.
  int signal_when_stalled = 0;
  /// Once the child waits on a full `output::stalled` pipe, `storm_senders`
  /// threads send it each of the fault signals in turn, as
  /// fast as they can, until it has ended.
  int storm_senders = 0;
  /// Keep what the child wrote as it came: where text streams write each line
  /// end as CR LF, `out` and `err` otherwise show it as LF, as written.
  bool raw = false;
  /// Where set, the child starts traced by this process (ptrace) and stops
  /// once its program is loaded; `tracer` gets its process id there and must
  /// let it go again, detached, before the run goes on.
  std::function<void(int)> tracer = nullptr;
};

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
