// The standard streams as the C runtime's descriptors, written with _write
// and no buffer in between. A descriptor stays in the mode in which the
// process received it: in text mode the runtime writes each LF as CR LF.
#include <io.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/channel.h"

namespace console {

namespace {

// Whether a handle of the system stands behind `fd`. A standard stream that
// the process started without (its parent gave no handle, or an invalid one)
// stays open in the C runtime with -2 in place of a handle, and a closed
// descriptor has -1. The runtime promises no more than that a write to the
// first is likely to fail, so the channel refuses both itself.
bool has_handle(int fd) {
  const std::intptr_t h = ::_get_osfhandle(fd);
  return h != -1 && h != -2 && h != 0;
}

class descriptor final : public channel {
 public:
  explicit constexpr descriptor(int fd) : fd_(fd) {}

  std::size_t write(std::string_view text) override {
    if (!has_handle(fd_)) return 0;
    // The system may take part of a block; the rest goes on until it refuses.
    std::size_t done = 0;
    while (done < text.size()) {
      const std::size_t left = text.size() - done;
      const auto chunk = static_cast<unsigned>(std::min<std::size_t>(left, INT_MAX));
      const int n = ::_write(fd_, text.data() + done, chunk);
      if (n <= 0) break;
      done += std::min(static_cast<std::size_t>(n), left);
    }
    return done;
  }

 private:
  int fd_;
};

constinit descriptor standard_input{0};
constinit descriptor standard_output{1};
constinit descriptor standard_error{2};

}  // namespace

channel& process_input() { return standard_input; }
channel& process_output() { return standard_output; }
channel& process_error() { return standard_error; }

}  // namespace console
