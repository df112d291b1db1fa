#include "failure/condition.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <source_location>
#include <string_view>
#include <system_error>

namespace failure {

namespace {

// Compilers hand over the path as given to them; the report shows the file
// only. One pass over the path finds both its last separator and its end.
std::string_view base_name(const char* path) {
  const char* name = path;
  const char* end = path;
  for (; *end != '\0'; ++end) {
    if (*end == '/' || *end == '\\') name = end + 1;
  }
  return {name, static_cast<std::size_t>(end - name)};
}

}  // namespace

condition::condition(const condition_id& id, std::string_view message) noexcept : condition(id, {message}) {}

condition::condition(const condition_id& id, std::initializer_list<std::string_view> pieces) noexcept
    : id_(&id) {
  for (const std::string_view piece : pieces) append(piece);
}

condition::condition(const condition_id& id, const std::source_location& where,
                     std::string_view note) noexcept
    : id_(&id) {
  append(base_name(where.file_name()));
  append(":");
  char digits[std::numeric_limits<std::uint_least32_t>::digits10 + 1];
  const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), where.line());
  append({digits, error == std::errc{} ? static_cast<std::size_t>(end - digits) : 0});
  if (note.empty()) return;
  append(" ");
  append(note);
}

void condition::append(std::string_view piece) noexcept {
  // What does not fit is cut, never overrun.
  const std::size_t n = std::min(piece.size(), max_message - length_);
  std::ranges::copy(piece.substr(0, n), message_ + length_);
  length_ += n;
}

}  // namespace failure
