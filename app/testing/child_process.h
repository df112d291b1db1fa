// Test support: runs a program in a child process and collects what it wrote and how it ended.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

/// Where the child's standard output goes.
enum class output {
  captured,
  dev_full,
  closed,
  pipe_without_reader,
  file_limited,  ///< A file that may grow to `file_limit` bytes; `out` is its content.
  merged,        ///< The same pipe as standard error, so `err` shows both in order.
};

/// The file-size limit of `output::file_limited`.
inline constexpr int file_limit = 100;

struct child_result {
  std::string out;  ///< Standard output, when captured.
  std::string err;  ///< Standard error.
  int status = -1;  ///< The exit status, or -1 when the child did not exit.
  int signal = 0;   ///< The signal that ended the child, if one did.
  bool timed_out = false;
};

/// Runs `argv` (the program first) and waits at most `seconds` for it.
child_result run_child(const std::vector<std::string>& argv, output stdout_to = output::captured,
                       double seconds = 5.0);

}  // namespace testing_support
