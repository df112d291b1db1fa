// Test support: what the entry harness's procedures share, and what each
// platform adds to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/channel.h"
#include "console/console.h"

namespace harness {

/// A main procedure that a test picks by name.
struct procedure {
  const char* name;
  void (*run)();
};

/// The procedures that only this platform has.
[[nodiscard]] std::span<const procedure> platform_procedures();

/// The procedures that only this machine has, on every platform, and those
/// that it does otherwise than the shared procedure of the same name, which
/// they stand in for.
[[nodiscard]] std::span<const procedure> machine_procedures();

/// This machine's breakpoint instruction, where it has one that a program may
/// use; a trap elsewhere.
void breakpoint();

/// A procedure whose fault ends the run otherwise on this machine than on
/// most: natively and under qemu-user alike, under qemu-user only, or under
/// the versions of qemu-user before one.
struct machine_ending {
  const char* procedure;
  bool emulated_only;
  const char* condition;  ///< The report's, or nullptr where standard error holds more than a report.
  /// The report's, as a regular expression. Without a condition: all of
  /// standard error, as a regular expression, where the emulator writes
  /// there itself, before the report or in its stead, and the run ends with
  /// status 1 all the same; or nullptr where the fault does not happen and
  /// the run goes on.
  const char* message;
  int before_qemu = 0;  ///< Where not 0, only under qemu-user of an earlier major version.
  /// Standard output, where not the usual: the emulator that ends the run
  /// in the program's stead ends no line that it left open.
  const char* out = nullptr;
};

/// This machine's: each machine's file, entry_harness-<machine>.cc, lists its own.
[[nodiscard]] std::span<const machine_ending> machine_endings();

/// Closes the process's standard output, so that the next write to it is refused.
void close_standard_output();

/// Stops the process, for a tracer, with nothing but its last system call
/// between the stop and the entry's start; where nothing traces a run, it
/// does nothing.
void stop_before_entry();

/// The arguments after the procedure's name.
[[nodiscard]] std::span<char*> arguments();

/// Reads an int at `address`, for a fault to reach the hardware.
void read_at(std::uintptr_t address);

/// Standard error that writes half of what it is given, then `interrupt`s,
/// then the rest.
template <void (*interrupt)()>
class interrupted_error final : public console::channel {
 public:
  std::size_t write(std::string_view text) override {
    const std::size_t half = text.size() / 2;
    std::size_t written = console::process_error().write(text.substr(0, half));
    interrupt();
    written += console::process_error().write(text.substr(half));
    return written;
  }
};

/// Raises a condition whose report `interrupt` interrupts halfway.
template <void (*interrupt)()>
void raise_with_interrupted_report() {
  static interrupted_error<interrupt> error;
  console::open_standard_files(console::process_input(), console::process_output(), error);
  console::put_line("before");
  failure::raise(failure::program_error, "first");
}

}  // namespace harness

// The faults are the point, and must reach the hardware, not a sanitizer's
// check in front of it.
#define FAULTING __attribute__((noinline, no_sanitize("address", "undefined")))
