// Failure conditions: the one exception type that every module raises.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <source_location>
#include <string_view>

namespace failure {

/// The identity of a failure condition. Conditions are told apart by the
/// address of their identity, so each one exists exactly once.
class condition_id {
 public:
  /// `full_name` is the name in capitals that a failure report shows.
  explicit constexpr condition_id(const char* full_name) : full_name_(full_name) {}
  condition_id(const condition_id&) = delete;
  condition_id& operator=(const condition_id&) = delete;

  /// The full name in capitals, such as "CONSTRAINT_ERROR".
  [[nodiscard]] constexpr const char* full_name() const { return full_name_; }

 private:
  const char* full_name_;
};

inline constexpr condition_id constraint_error{"CONSTRAINT_ERROR"};
inline constexpr condition_id program_error{"PROGRAM_ERROR"};
inline constexpr condition_id storage_error{"STORAGE_ERROR"};

/// A raised condition: its identity and a message of at most 200 characters.
/// It owns no heap storage, so raising one never needs more than the
/// exception object itself.
class condition {
 public:
  static constexpr std::size_t max_message = 200;

  /// Keeps the first `max_message` characters of `message`.
  condition(const condition_id& id, std::string_view message) noexcept;

  /// Keeps the first `max_message` characters of the pieces joined.
  condition(const condition_id& id, std::initializer_list<std::string_view> pieces) noexcept;

  /// The message is the location `where`: the source file's name without
  /// directory, ":" and the line, then a blank and `note` when there is one.
  condition(const condition_id& id, const std::source_location& where, std::string_view note) noexcept;

  [[nodiscard]] bool is(const condition_id& id) const noexcept { return id_ == &id; }
  [[nodiscard]] const condition_id& id() const noexcept { return *id_; }
  [[nodiscard]] std::string_view message() const noexcept { return {message_, length_}; }

 private:
  void append(std::string_view piece) noexcept;

  const condition_id* id_;
  std::size_t length_ = 0;
  char message_[max_message]{};
};

// Both throw in their caller's frame, which spares the unwinder a frame to
// walk in each of its two passes.

/// Raises `id` with `message`.
[[noreturn, gnu::always_inline]] inline void raise(const condition_id& id, std::string_view message) {
  throw condition(id, message);
}

/// Raises `id` with the location of the raise, and `note` when there is one, as its message.
[[noreturn, gnu::always_inline]] inline void raise_at(
    const condition_id& id, const std::source_location& where = std::source_location::current(),
    std::string_view note = {}) {
  throw condition(id, where, note);
}

}  // namespace failure
