// The image of an integer in a base from 2 to 16, without allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace console {

/// Builds "-255" in base 10 or "-16#FF#" in any other base, backwards into a
/// buffer of its own. The base must lie in 2 to 16; callers check it.
class integer_image {
 public:
  integer_image(std::int32_t value, int base) noexcept;

  [[nodiscard]] std::string_view view() const noexcept { return {buffer_ + start_, capacity - start_}; }

 private:
  // Base 2 needs the most room: one digit per value bit plus one for the
  // magnitude of the most negative value, and "-2#" and "#" around them.
  static constexpr std::size_t capacity = std::numeric_limits<std::int32_t>::digits + 1 + 4;

  char buffer_[capacity];
  std::size_t start_ = capacity;
};

}  // namespace console
