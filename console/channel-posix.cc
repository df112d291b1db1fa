// The standard streams as file descriptors, written with write(2) and no
// buffer in between.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/channel.h"
#include "console/interruption.h"

namespace console {

namespace {

// Whether a write to `fd` can start now without waiting for a reader.
[[gnu::noinline, gnu::cold]] bool ready(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

class descriptor final : public channel {
 public:
  explicit constexpr descriptor(int fd) : fd_(fd) {}

  std::size_t write(std::string_view text) override {
    const int seen = interruptions();
    std::size_t done = 0;
    for (int now = seen; done < text.size(); now = interruptions()) {
      // Once a signal has asked the run to end, a stalled reader must not
      // keep it from ending.
      if (now != 0 && !ready(fd_)) break;
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR && interruptions() == seen) {
        continue;  // A signal that asks nothing of the run.
      } else {
        break;
      }
    }
    return done;
  }

 private:
  int fd_;
};

constinit descriptor standard_input{STDIN_FILENO};
constinit descriptor standard_output{STDOUT_FILENO};
constinit descriptor standard_error{STDERR_FILENO};

}  // namespace

channel& process_input() { return standard_input; }
channel& process_output() { return standard_output; }
channel& process_error() { return standard_error; }

}  // namespace console
