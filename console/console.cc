#include "console/console.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

#include "console/channel.h"
#include "console/image.h"
#include "console/interruption.h"
#include "failure/condition.h"

namespace console {

namespace {

constexpr count max_count = std::numeric_limits<count>::max();

// The longest text whose line end goes out in the same write.
constexpr std::size_t line_block = 512;

file standard_in;
file standard_out;
file standard_err;
file* current_output = nullptr;
file* last_open = nullptr;  // Head of the list of open files.

void register_open(file& f) {
  f.previous_open = last_open;
  last_open = &f;
}

// Counters saturate instead of overflowing; only "at column 1 or not" matters.
void advance(count& counter, std::size_t by) {
  const auto room = static_cast<std::size_t>(max_count - counter);
  counter = by >= room ? max_count : counter + static_cast<count>(by);
}

void check_range(std::int64_t value, std::int64_t first, std::int64_t last,
                 const std::source_location& where = std::source_location::current()) {
  if (value < first || value > last) failure::raise_at(failure::constraint_error, where);
}

// Where a write leaves its file once it is complete.
enum class move : std::uint8_t {
  past_text,     // further along the same line
  to_next_line,  // the text ends the line
};

// Moves the file past what went out of a write cut short by an interruption,
// so that the interruption is raised with the line state exact. Rare, so it
// goes character by character.
[[gnu::noinline, gnu::cold]] void move_past_cut(file& f, std::string_view out) noexcept {
  for (const char c : out) {
    if (c == '\n') {
      advance(f.line, 1);
      f.col = 1;
    } else {
      advance(f.col, 1);
    }
  }
}

// Writes `text` in one write; false when not all of it went out. A refused
// write leaves the file where it was, since the column counts completed
// operations only; a write cut short by an interruption moves it past what
// went out.
bool put_out(file& f, std::string_view text, move m) noexcept {
  const std::size_t written = f.stream->write(text);
  if (written != text.size()) [[unlikely]] {
    if (interruption_pending()) move_past_cut(f, text.substr(0, written));
    return false;
  }
  if (m == move::past_text) {
    advance(f.col, text.size());
  } else {
    advance(f.line, 1);
    f.col = 1;
  }
  return true;
}

// The same, raising: a noted interruption once the file has moved, which is
// the console's safe point, then a refusal as device_error at `where`.
void emit(file& f, std::string_view text, move m,
          const std::source_location& where = std::source_location::current()) {
  const bool complete = put_out(f, text, m);
  raise_interruption();
  if (!complete) failure::raise_at(device_error, where);
}

void init_file(file& f, channel& stream, file_mode mode) {
  f = file{};
  f.stream = &stream;
  f.mode = mode;
  f.is_system_file = true;
  register_open(f);
}

// Off the list first, so that a refused line end leaves the rest to close.
std::optional<failure::condition> close(file& f) noexcept {
  last_open = f.previous_open;
  if (current_output == &f) current_output = nullptr;
  // The standard streams themselves stay open for the process's own exit.
  if (f.mode != file_mode::out_file || f.col == 1 || put_out(f, "\n", move::to_next_line))
    return std::nullopt;
  return failure::condition(device_error, std::source_location::current(), {});
}

}  // namespace

void open_standard_files(channel& input, channel& output, channel& error) {
  last_open = nullptr;
  init_file(standard_in, input, file_mode::in_file);
  init_file(standard_out, output, file_mode::out_file);
  init_file(standard_err, error, file_mode::out_file);
  current_output = &standard_out;
}

void init_standard_files() { open_standard_files(process_input(), process_output(), process_error()); }

std::optional<failure::condition> close_all_files_quietly() noexcept {
  std::optional<failure::condition> first_failure;
  // Each close takes its file off the list, so the head always moves on.
  while (last_open != nullptr) {
    const std::optional<failure::condition> failed = close(*last_open);
    if (failed && !first_failure) first_failure = failed;
  }
  return first_failure;
}

void close_all_files() {
  if (const std::optional<failure::condition> failed = close_all_files_quietly())
    throw failure::condition(*failed);
}

const file& standard_output() { return standard_out; }

const file& standard_error() { return standard_err; }

void put(std::string_view item) {
  if (!item.empty()) emit(*current_output, item, move::past_text);
}

void put_line(std::string_view item) {
  file& f = *current_output;
  const count col = f.col;
  if (item.size() > line_block) {
    emit(f, item.substr(0, item.size() - line_block), move::past_text);
    item.remove_prefix(item.size() - line_block);
  }
  std::array<char, line_block + 1> buffer;
  auto* const end = std::ranges::copy(item, buffer.begin()).out;
  *end = '\n';
  const bool complete = put_out(f, {buffer.data(), item.size() + 1}, move::to_next_line);
  raise_interruption();
  if (complete) return;
  // Refused, the line is as unwritten as far as the column goes, even where
  // its start went out.
  f.col = col;
  failure::raise_at(device_error);
}

void new_line(positive_count lines) {
  check_range(lines, 1, max_count);
  for (positive_count i = 0; i < lines; ++i) emit(*current_output, "\n", move::to_next_line);
}

void put_integer(std::int32_t item, field width, number_base base) {
  check_range(width, 0, 255);
  check_range(base, 2, 16);
  const integer_image built(item, base);
  const std::string_view image = built.view();
  // Blanks go in front up to the width; a longer image is never cut.
  const std::size_t length = std::max(image.size(), static_cast<std::size_t>(width));
  std::array<char, 255> buffer;
  auto* const digits_at =
      std::ranges::fill_n(buffer.begin(), static_cast<std::ptrdiff_t>(length - image.size()), ' ');
  std::ranges::copy(image, digits_at);
  emit(*current_output, {buffer.data(), length}, move::past_text);
}

void put_boolean(bool item, field width, type_set set) {
  check_range(width, 0, 255);
  const bool upper = set == type_set::upper_case;
  std::string_view image = upper ? "FALSE" : "false";
  if (item) image = upper ? "TRUE" : "true";
  file& f = *current_output;
  emit(f, image, move::past_text);
  for (std::size_t written = image.size(); std::cmp_less(written, width); ++written) {
    emit(f, " ", move::past_text);
  }
}

}  // namespace console
