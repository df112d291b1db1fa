#include "console/condition.h"

#include <algorithm>
#include <cstdint>

#include "console/image.h"

namespace console {

namespace {

// Compilers hand over the path as given to them; the report shows the file only.
std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

condition::condition(const condition_id& id, std::string_view message) noexcept : condition(id, {message}) {}

condition::condition(const condition_id& id, std::initializer_list<std::string_view> pieces) noexcept
    : id_(&id) {
  // What does not fit is cut, never overrun.
  for (const std::string_view piece : pieces) {
    const std::size_t n = std::min(piece.size(), max_message - length_);
    std::copy_n(piece.data(), n, message_ + length_);
    length_ += n;
  }
}

void raise(const condition_id& id, std::string_view message) { throw condition(id, message); }

void raise_at(const condition_id& id, const std::source_location& where, std::string_view note) {
  const std::string_view file = base_name(where.file_name());
  const integer_image line(static_cast<std::int32_t>(where.line()), 10);
  if (note.empty()) throw condition(id, {file, ":", line.view()});
  throw condition(id, {file, ":", line.view(), " ", note});
}

}  // namespace console
