#include "console/console.h"

#include <algorithm>
#include <array>
#include <limits>

#include "console/image.h"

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
  if (value < first || value > last) raise_at(constraint_error, where);
}

// One block in one write; an empty block is no write at all.
void write_block(file& f, std::string_view text,
                 const std::source_location& where = std::source_location::current()) {
  if (text.empty()) return;
  if (!f.stream->write(text)) raise_at(device_error, where);
}

void write_line_ends(file& f, positive_count lines) {
  for (positive_count i = 0; i < lines; ++i) {
    write_block(f, "\n");
    advance(f.line, 1);
  }
  f.col = 1;
}

void init_file(file& f, channel& stream, file_mode mode) {
  f = file{};
  f.stream = &stream;
  f.mode = mode;
  f.is_system_file = true;
  register_open(f);
}

// Off the list first, so that a refused line end leaves the rest to close.
void close(file& f) {
  last_open = f.previous_open;
  if (current_output == &f) current_output = nullptr;
  if (f.mode == file_mode::out_file && f.col != 1) write_line_ends(f, 1);
  // The standard streams stay open for the process's own exit.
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

void close_all_files() {
  // Each close takes its file off the list, so the head always moves on.
  while (last_open != nullptr) close(*last_open);
}

const file& standard_output() { return standard_out; }

void put(std::string_view item) {
  write_block(*current_output, item);
  advance(current_output->col, item.size());
}

void put_line(std::string_view item) {
  file& f = *current_output;
  if (item.size() > line_block) {
    write_block(f, item.substr(0, item.size() - line_block));
    item.remove_prefix(item.size() - line_block);
  }
  std::array<char, line_block + 1> buffer;
  auto* const end = std::copy(item.begin(), item.end(), buffer.begin());
  *end = '\n';
  write_block(f, {buffer.data(), item.size() + 1});
  advance(f.line, 1);
  f.col = 1;
}

void new_line(positive_count lines) {
  check_range(lines, 1, max_count);
  write_line_ends(*current_output, lines);
}

void put_integer(std::int32_t item, field width, number_base base) {
  check_range(width, 0, 255);
  check_range(base, 2, 16);
  const integer_image built(item, base);
  const std::string_view image = built.view();
  // Blanks go in front up to the width; a longer image is never cut.
  const std::size_t length = std::max(image.size(), static_cast<std::size_t>(width));
  std::array<char, 255> buffer;
  auto* const digits_at = std::fill_n(buffer.begin(), length - image.size(), ' ');
  std::copy(image.begin(), image.end(), digits_at);
  write_block(*current_output, {buffer.data(), length});
  advance(current_output->col, length);
}

void put_boolean(bool item, field width, type_set set) {
  check_range(width, 0, 255);
  const bool upper = set == type_set::upper_case;
  const std::string_view image = item ? (upper ? "TRUE" : "true") : (upper ? "FALSE" : "false");
  file& f = *current_output;
  write_block(f, image);
  advance(f.col, image.size());
  for (std::size_t written = image.size(); written < static_cast<std::size_t>(width); ++written) {
    write_block(f, " ");
    advance(f.col, 1);
  }
}

}  // namespace console
