// A stream that tests bind the console to: it records every write call
// separately and can refuse writes on demand.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace console {

class recorded_stream {
 public:
  recorded_stream();
  ~recorded_stream();
  recorded_stream(const recorded_stream&) = delete;
  recorded_stream& operator=(const recorded_stream&) = delete;

  /// The stream to hand to the console.
  [[nodiscard]] std::FILE* stream() const { return stream_; }

  /// Every write call that reached the stream, in order.
  [[nodiscard]] const std::vector<std::string>& writes() const { return writes_; }

  /// All bytes accepted so far.
  [[nodiscard]] std::string text() const;

  /// After `bytes` more bytes are accepted, every write is refused; a write
  /// that crosses the limit comes back short.
  void refuse_after(std::size_t bytes) { budget_ = bytes; }

 private:
  static ssize_t write(void* cookie, const char* data, std::size_t size);

  std::FILE* stream_;
  std::vector<std::string> writes_;
  std::size_t budget_ = static_cast<std::size_t>(-1);
};

/// Binds the console's standard output to `out` (standard error to `err`,
/// when given) for the life of a test.
void bind_console(recorded_stream& out, recorded_stream* err = nullptr);

}  // namespace console
