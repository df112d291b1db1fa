#include "console/testing/pipe-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace console {

namespace {

void close_end(int& end) {
  if (end >= 0) close(end);
  end = -1;
}

}  // namespace

pipe_ends::pipe_ends(int flags) {
  int ends[2];
  if (pipe2(ends, flags) != 0) return;
  read_ = ends[0];
  write_ = ends[1];
}

pipe_ends::~pipe_ends() {
  close_read();
  close_write();
}

void pipe_ends::close_read() { close_end(read_); }

void pipe_ends::close_write() { close_end(write_); }

std::size_t pipe_ends::resize(std::size_t bytes) const {
  const int capacity = fcntl(write_, F_SETPIPE_SZ, static_cast<int>(bytes));
  return capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
}

std::string pipe_ends::drain() const {
  std::string all;
  char buffer[4096];
  pollfd ready{.fd = read_, .events = POLLIN, .revents = 0};
  while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
    const ssize_t n = read(read_, buffer, sizeof buffer);
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  return all;
}

}  // namespace console
