// The standard streams as file descriptors, written with write(2) and no
// buffer in between.
#include <unistd.h>

#include <cerrno>

#include "console/channel.h"

namespace console {

namespace {

class descriptor final : public channel {
 public:
  explicit constexpr descriptor(int fd) : fd_(fd) {}

  bool write(std::string_view text) override {
    // The system may take part of a block; the rest goes on until it refuses.
    while (!text.empty()) {
      const ssize_t written = ::write(fd_, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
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
