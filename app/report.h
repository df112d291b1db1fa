// The failure report's exact bytes, built without allocation so that a fault
// handler can use it too.
#pragma once

#include <cstddef>
#include <string_view>

#include "failure/condition.h"

namespace entry {

/// A line end, "raised ", the full name, " : " and the message when there is
/// one, and a line end; carriage returns left out.
class failure_report {
 public:
  failure_report(std::string_view full_name, std::string_view message) noexcept;

  [[nodiscard]] std::string_view view() const noexcept { return {buffer_, length_}; }

 private:
  void append(std::string_view text) noexcept;

  // Names are short; a message holds at most 200 characters.
  char buffer_[400]{};
  std::size_t length_ = 0;
};

/// The PROGRAM_ERROR that stands for `caught` when it escapes finalisation:
/// its message, or else one that names it.
[[nodiscard]] failure::condition finalization_failure(const failure::condition& caught) noexcept;

}  // namespace entry
