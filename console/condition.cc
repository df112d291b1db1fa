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

// Appends what still fits; the message is cut at its limit, never overrun.
class message_builder {
 public:
  message_builder& operator<<(std::string_view text) {
    const std::size_t n = std::min(text.size(), condition::max_message - length_);
    std::copy_n(text.data(), n, buffer_ + length_);
    length_ += n;
    return *this;
  }
  [[nodiscard]] std::string_view view() const { return {buffer_, length_}; }

 private:
  char buffer_[condition::max_message];
  std::size_t length_ = 0;
};

}  // namespace

condition::condition(const condition_id& id, std::string_view message) noexcept
    : id_(&id), length_(std::min(message.size(), max_message)) {
  std::copy_n(message.data(), length_, message_);
}

void raise(const condition_id& id, std::string_view message) { throw condition(id, message); }

void raise_at(const condition_id& id, const std::source_location& where, std::string_view note) {
  message_builder message;
  message << base_name(where.file_name()) << ":"
          << integer_image(static_cast<std::int32_t>(where.line()), 10).view();
  if (!note.empty()) message << " " << note;
  raise(id, message.view());
}

}  // namespace console
