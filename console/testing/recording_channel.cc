/*
 * Keeps console output in memory: each write stores what the remaining budget allows as its own
 * entry, and text() joins the entries in order.
 */
#include "console/testing/recording_channel.h"

#include <algorithm>

#include "console/console.h"

namespace console {

std::size_t recording_channel::write(std::string_view text) {
  // With a budget of 3, a 5-byte write stores 3 bytes and returns 3; the next stores no entry and
  // returns 0.
  const std::size_t accepted = std::min(text.size(), budget_);
  budget_ -= accepted;
  if (accepted != 0) writes_.emplace_back(text.substr(0, accepted));
  return accepted;
}

std::string recording_channel::text() const {
  std::string all;
  for (const std::string& w : writes_) all += w;
  return all;
}

void bind_console(recording_channel& out, recording_channel* err) {
  // A null `err` leaves errors going to process_error(), unrecorded.
  open_standard_files(process_input(), out, err != nullptr ? *err : process_error());
}

}  // namespace console
