// Test support: the state that a Windows child can be started in. What
// needs POSIX processes, signals and resource limits has no counterpart here.
#pragma once

#include <cstdint>

namespace testing_support {

/// Where the child's standard output goes.
enum class output : std::uint8_t {
  captured,
  dev_full,  ///< The build machine's /dev/full, as Wine shows it.
  closed,    ///< No handle at all.
  pipe_without_reader,
  merged,     ///< The same pipe as standard error, so `err` shows both in order.
  read_only,  ///< The NUL device opened for reading only.
};

struct child_options {
  output stdout_to = output::captured;
  /// Keep what the child wrote as it came: its text streams write each line
  /// end as CR LF, which `out` and `err` otherwise show as LF, as written.
  bool raw = false;
};

}  // namespace testing_support
