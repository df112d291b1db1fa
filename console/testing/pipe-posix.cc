#include "console/testing/pipe-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <thread>

namespace console {

namespace {

void close_end(int& end) {
  if (end >= 0) close(end);
  end = -1;
}

// Whether the process sleeps, as it does when it waits in a write.
bool sleeping(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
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

// Where a pipe stops taking text depends on the system's page size and on
// each write's size, so the pipe itself is asked.
bool pipe_ends::wait_until_writer_waits(pid_t writer, std::chrono::steady_clock::time_point deadline) const {
  for (;;) {
    pollfd room{.fd = write_, .events = POLLOUT, .revents = 0};
    if (poll(&room, 1, 0) == 0 && sleeping(writer)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace console
