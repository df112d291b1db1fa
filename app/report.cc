/*
 * Formats the failure report in a fixed buffer and chooses the condition that replaces one
 * escaping finalisation.
 */
#include "app/report.h"

#include <string_view>

#include "failure/condition.h"

namespace entry {

failure_report::failure_report(std::string_view full_name, std::string_view message) noexcept {
  append("\nraised ");
  append(full_name);
  if (!message.empty()) {
    append(" : ");
    append(message);
  }
  // Stays in bounds even after a cut text: append stops at length 399, which is the last index of
  // the 400-byte buffer.
  buffer_[length_++] = '\n';
}

void failure_report::append(std::string_view text) noexcept {
  // Keep room for the closing line end, whatever the text.
  for (const char c : text) {
    if (c != '\r' && length_ < sizeof buffer_ - 1) buffer_[length_++] = c;
  }
}

failure::condition finalization_failure(const failure::condition& caught) noexcept {
  if (!caught.message().empty()) return {failure::program_error, caught.message()};
  return {failure::program_error, {"exception ", caught.id().full_name(), " raised during finalization"}};
}

}  // namespace entry
