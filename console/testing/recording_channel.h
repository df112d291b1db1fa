// A channel that tests bind the console to: it keeps every write separately
// and can refuse writes on demand.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "console/channel.h"

namespace console {

class recording_channel final : public channel {
 public:
  std::size_t write(std::string_view text) override;

  /// Every write that reached the channel, in order; a refused write shows
  /// only the part that went out before the refusal.
  [[nodiscard]] const std::vector<std::string>& writes() const { return writes_; }

  /// All the characters written.
  [[nodiscard]] std::string text() const;

  /// After `characters` more characters, every write is refused; a write that
  /// crosses the limit goes out in part.
  void refuse_after(std::size_t characters) { budget_ = characters; }

 private:
  std::vector<std::string> writes_;
  std::size_t budget_ = std::numeric_limits<std::size_t>::max();
};

/// Binds the console's standard output to `out`, and standard error to `err`
/// when given, as its start-up does with the process's streams.
void bind_console(recording_channel& out, recording_channel* err = nullptr);

}  // namespace console
