// Test support: a POSIX pipe whose ends close with it, for the tests of
// every module.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace console {

class pipe_ends {
 public:
  /// A new pipe whose ends have `flags`, as pipe2 takes them; both ends are
  /// -1 where the system refuses it.
  explicit pipe_ends(int flags = O_CLOEXEC);
  pipe_ends(const pipe_ends&) = delete;
  pipe_ends& operator=(const pipe_ends&) = delete;
  ~pipe_ends();

  [[nodiscard]] bool made() const { return read_ >= 0; }
  [[nodiscard]] int read_end() const { return read_; }
  [[nodiscard]] int write_end() const { return write_; }

  /// Closes one end before the pipe goes, as a process that hands it on does.
  void close_read();
  void close_write();

  /// Asks for a capacity of `bytes`, and returns the one the system gave:
  /// at least a page, or 0 where it refused.
  [[nodiscard]] std::size_t resize(std::size_t bytes) const;

  /// Everything that the pipe holds now, read without waiting for more.
  [[nodiscard]] std::string drain() const;

  /// Waits until process `writer` waits for room in the pipe: the pipe takes
  /// no more, and the writer sleeps. False where `deadline` passes first.
  [[nodiscard]] bool wait_until_writer_waits(pid_t writer,
                                             std::chrono::steady_clock::time_point deadline) const;

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace console
