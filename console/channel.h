// Where a file's characters go: the process's standard streams, or whatever a
// test puts in their place.
#pragma once

#include <cstddef>
#include <string_view>

namespace console {

/// An unbuffered way out: each write has been handed to the system when it returns.
class channel {
 public:
  /// Writes all of `text` as one write, carrying on after a partial write, and
  /// returns how many characters went out: fewer than all when the channel
  /// refuses the rest or an interruption stops it. What went out stays written.
  virtual std::size_t write(std::string_view text) = 0;

 protected:
  constexpr channel() = default;
  channel(const channel&) = default;
  channel& operator=(const channel&) = default;
  ~channel() = default;
};

/// The process's standard input, output and error.
[[nodiscard]] channel& process_input();
[[nodiscard]] channel& process_output();
[[nodiscard]] channel& process_error();

}  // namespace console
