// The standard streams as file descriptors, written with the write system
// call and no buffer in between.
#include <sys/poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string_view>

#include "console/channel.h"
#include "console/interruption.h"
#include "console/system_write/system_write.h"

namespace console {

namespace {

// How often a write that signals keep interrupting before anything goes out
// is tried again once a signal has asked the run to end: often enough for a
// storm of signals to pass, but a signal at every attempt, as a perf event
// that traps at an instruction of the write's own gives, must not hold the
// run for ever.
constexpr int retries_while_ending = 1000;

// Whether a write to `fd` can start now without waiting for a reader.
[[gnu::noinline, gnu::cold]] bool ready(int fd) {
  pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

class descriptor final : public channel {
 public:
  explicit constexpr descriptor(int fd) : fd_(fd) {}

  std::size_t write(std::string_view text) override {
    std::size_t done = 0;
    int retries = 0;
    while (done < text.size()) {
      const std::sig_atomic_t seen = interruptions();
      // Once a signal has asked the run to end, a stalled reader must not
      // keep it from ending; a reader that takes the text still gets it.
      if (seen != 0 && !ready(fd_)) break;
      const long n = system_write(fd_, text.data() + done, text.size() - done, detail::noted_count, seen);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      // Refused; or trapped by a sandbox, which refuses it too.
      if (n != -EINTR || take_write_refusal()) break;
      // Interrupted before anything went out. A signal that interrupts it is
      // noted, and the write is checked again, for a reader that takes the
      // text still gets it; but once a signal has asked the run to end, an
      // interruption that no new signal explains is the device's own, which
      // may answer so for ever.
      if (seen != 0 && (interruptions() == seen || ++retries > retries_while_ending)) break;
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
