// Console text output: strings, line ends, integer fields and Boolean images,
// written unbuffered to the current output.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/channel.h"
#include "failure/condition.h"

namespace console {

/// Raised when a channel refuses a write.
inline constexpr failure::condition_id device_error{"CONSOLE.DEVICE_ERROR"};

using count = std::int32_t;           ///< 0 to 2147483647.
using positive_count = std::int32_t;  ///< 1 to 2147483647: a number of line ends.
using field = int;                    ///< 0 to 255: a width.
using number_base = int;              ///< 2 to 16.

/// The letter case of a Boolean image.
enum class type_set : std::uint8_t { lower_case, upper_case };

enum class file_mode : std::uint8_t { in_file, out_file };

/// An open file and where its next character goes.
struct file {
  channel* stream = nullptr;
  file_mode mode = file_mode::out_file;
  bool is_system_file = false;  ///< Its stream belongs to the process and is never closed here.
  count page = 1;
  count line = 1;
  count col = 1;  ///< 1 means at the start of a line.
  count line_length = 0;
  count page_length = 0;
  file* previous_open = nullptr;  ///< The file registered before it on the list of open files.
};

inline constexpr field default_width = 11;  ///< Of integer output: the longest decimal image.
inline constexpr number_base default_base = 10;

/// Sets up standard input, output and error on the process's streams,
/// standard output the current output.
void init_standard_files();

/// The same on the given channels, so that a test can watch what is written.
void open_standard_files(channel& input, channel& output, channel& error);

/// Closes every open file, the most recent first: a line left open gets its
/// line end. Raises the first refused write's device_error once all are closed.
void close_all_files();

/// The same, returning the first refused write's condition instead of raising
/// it: safe in a signal handler.
[[nodiscard]] std::optional<failure::condition> close_all_files_quietly() noexcept;

/// The standard output file.
[[nodiscard]] const file& standard_output();

/// The standard error file: where the failure report goes.
[[nodiscard]] const file& standard_error();

/// Writes `item`; the line stays open.
void put(std::string_view item);

/// Writes `item` and a line end.
void put_line(std::string_view item);

/// Writes `lines` line ends.
void new_line(positive_count lines = 1);

/// Writes the image of `item` in `base`, right-aligned in `width` characters.
void put_integer(std::int32_t item, field width = default_width, number_base base = default_base);

/// Writes "TRUE" or "FALSE" in the letter case `set`, left-aligned in `width` characters.
void put_boolean(bool item, field width, type_set set);

}  // namespace console
