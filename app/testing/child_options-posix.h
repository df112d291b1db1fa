// Test support: the state that a POSIX child can be started in.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <functional>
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

/// Where the child's standard error goes.
enum class error_output : std::uint8_t {
  captured,
  nearly_full,     ///< A non-blocking pipe with `stderr_room` bytes free, read once the child has ended.
  without_reader,  ///< A pipe whose only reader was closed before the child started.
};

/// The file-size limit of `output::file_limited`.
inline constexpr int file_limit = 100;

/// The capacity of the pipe of `output::stalled`.
inline constexpr std::size_t stalled_capacity = 65536;

/// How many signals each sender of a storm sends at most.
inline constexpr std::size_t storm_length = 100'000;

/// The room left in standard error's pipe by `error_output::nearly_full`:
/// less than any failure report.
inline constexpr std::size_t stderr_room = 10;

/// Something that the child does right before exec, once its streams are
/// set: a start state of the test's own, such as a limit or a seccomp filter.
/// `take` makes only async-signal-safe calls and returns false, with errno
/// set, where it failed; the child then ends, and the run's start_error names
/// the step by `name`.
struct child_step {
  const char* name;
  std::function<bool()> take;
};

/// The child starts with the fault signals (platform::fault_signals) blocked.
[[nodiscard]] child_step block_fault_signals();

/// The child's data-segment limit, soft and hard, in bytes.
[[nodiscard]] child_step data_limit(rlim_t bytes);

/// The child's stack-size limit, soft and hard, in bytes or RLIM_INFINITY.
[[nodiscard]] child_step stack_limit(rlim_t bytes);

struct child_options {
  output stdout_to = output::captured;
  error_output stderr_to = error_output::captured;
  /// Sent to the child once it waits on the full pipe of `output::stalled`.
  int signal_when_stalled = 0;
  /// Once the child waits on a full `output::stalled` pipe, `storm_senders`
  /// threads send it each of the fault signals in turn, as fast as they can,
  /// `storm_length` each or until it has ended. While the storm lasts, the
  /// child gets little further than its handler: each return from it finds
  /// another signal waiting. How soon a storm without end would let it
  /// finish depends on how the system schedules it, which on a busy machine
  /// took minutes a run.
  int storm_senders = 0;
  /// Where set, the child starts traced by this process (ptrace) and stops
  /// once its program is loaded; `tracer` gets its process id there and must
  /// let it go again, detached, before the run goes on.
  std::function<void(int)> tracer = nullptr;
  /// The steps that the child takes right before exec, in this order.
  std::vector<child_step> before_exec = {};
};

}  // namespace testing_support
