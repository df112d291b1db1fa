// What the entry needs from the operating system, one file per platform.
#pragma once

#include <cstdint>

#include "failure/condition.h"

namespace platform {

/// What a fault is reported as: the same condition and message on every platform.
struct fault_verdict {
  const failure::condition_id* condition;
  const char* message;
};

/// A fault that no row of the table names.
inline constexpr fault_verdict unhandled_signal{.condition = &failure::program_error,
                                                .message = "unhandled signal"};

/// An access to inaccessible data at `address`: a plain bad access where the
/// address is not a multiple of 4 or nothing can be read 4096 bytes above it,
/// which `readable` asks the platform; otherwise perhaps a stack overflow.
template <typename Readable>
[[nodiscard]] fault_verdict bad_data_access(std::uintptr_t address, Readable readable) {
  if (address % 4 != 0 || !readable(address + 4096)) {
    return {.condition = &failure::program_error, .message = "EXCEPTION_ACCESS_VIOLATION"};
  }
  return {.condition = &failure::storage_error, .message = "stack overflow (or erroneous memory access)"};
}

/// How the entry ends a run after a fault: finalisation, the report of
/// `raised`, status 1, with only what is safe in a signal handler. It never
/// returns.
using fault_ending = void (*)(const failure::condition& raised) noexcept;

/// Room for the fault handler's record, which the caller keeps in the frame
/// that runs the program: on 32-bit Windows the handler is a record linked
/// into the thread's chain of handlers, which takes only records on the
/// thread's own stack. Unused elsewhere.
struct handler_record {
  alignas(void*) unsigned char bytes[2 * sizeof(void*)];
};

/// Makes every hardware fault on the calling thread end the run through
/// `end`, like an escaping failure: the open line ended, the report, status
/// 1, through `record` where the platform links one. Where faults arrive as
/// signals, it first holds them back, with its first system call, so that
/// one that arrives at any instant of the set-up waits for the handler; and
/// it makes a write that the system refuses fail with an error code, for the
/// console to raise, instead of ending the process by a signal. Raises
/// PROGRAM_ERROR when the platform refuses a step, or STORAGE_ERROR where it
/// lacks the memory.
void install_fault_handler(fault_ending end, handler_record& record);

/// Takes `record` off the thread's chain of handlers, where
/// install_fault_handler linked it there, before the frame that holds it
/// returns. A handler of another kind stays.
void release_handler_record(handler_record& record) noexcept;

/// For each platform's install_fault_handler: keeps `end` for end_after_fault.
void set_fault_ending(fault_ending end) noexcept;

/// Ends the run as a fault does, for code that finds a fault itself, such as
/// a division helper: through the ending that the entry gave.
[[noreturn]] void end_after_fault(const failure::condition& raised) noexcept;

}  // namespace platform
