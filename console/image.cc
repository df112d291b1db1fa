/*
 * Builds the text from its last character to its first: each one lowers start_ by one, and view()
 * returns the buffer from there to its end.
 */
#include "console/image.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace console {

integer_image::integer_image(std::int32_t value, int base) noexcept {
  static constexpr std::string_view digits = "0123456789ABCDEF";
  auto put_back = [this](char c) { buffer_[--start_] = c; };
  const bool based = base != 10;
  if (based) put_back('#');
  // Negate in unsigned arithmetic so that the most negative value has a magnitude.
  auto magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0U - magnitude;
  const auto radix = static_cast<std::uint32_t>(base);
  // The body runs once even for zero, which gives 3#0# in base 3.
  do {
    put_back(digits[magnitude % radix]);
    magnitude /= radix;
  } while (magnitude != 0);
  if (based) {
    put_back('#');
    // The base itself is written in decimal, last digit first: 16 puts 6, then 1.
    put_back(digits[static_cast<std::size_t>(base % 10)]);
    if (base > 10) put_back('1');
  }
  if (value < 0) put_back('-');
}

}  // namespace console
