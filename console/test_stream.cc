#include "console/test_stream.h"

#include <algorithm>

#include "console/console.h"

namespace console {

recorded_stream::recorded_stream() {
  cookie_io_functions_t io{};
  io.write = &recorded_stream::write;
  stream_ = fopencookie(this, "w", io);
}

recorded_stream::~recorded_stream() { (void)std::fclose(stream_); }

std::string recorded_stream::text() const {
  std::string all;
  for (const std::string& w : writes_) all += w;
  return all;
}

ssize_t recorded_stream::write(void* cookie, const char* data, std::size_t size) {
  auto& self = *static_cast<recorded_stream*>(cookie);
  const std::size_t accepted = std::min(size, self.budget_);
  self.budget_ -= accepted;
  if (accepted != 0) self.writes_.emplace_back(data, accepted);
  // A refusal is a short count, never -1: the standard library's stream
  // arithmetic takes -1 for a huge count and then reports the write as done.
  return static_cast<ssize_t>(accepted);
}

void bind_console(recorded_stream& out, recorded_stream* err) {
  open_standard_files(stdin, out.stream(), err != nullptr ? err->stream() : stderr);
}

}  // namespace console
