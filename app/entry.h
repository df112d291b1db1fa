// The program's entry and exit: start-up, finalisation, and the one way a run
// ends in failure, whether a condition escapes or a fault cuts the run short.
#pragma once

#include "console/condition.h"

namespace entry {

/// Runs `main_procedure` once between start-up and finalisation and returns the
/// exit status, 0; a failure that escapes ends the process with the report and status 1.
int run_program(void (*main_procedure)());

/// Start-up: the console's standard files.
void init_modules();

/// Library-level finalisation, at most once per process: closes the console's
/// files. Raises PROGRAM_ERROR in place of a refused write.
void finalize_modules();

/// The PROGRAM_ERROR that stands for `caught` when it escapes finalisation.
[[nodiscard]] console::condition finalization_failure(const console::condition& caught) noexcept;

/// Finalises, writes the failure report of `raised` to standard error and
/// ends the process with status 1.
[[noreturn]] void report_unhandled(const console::condition& raised);

/// The same for a fault handler: uses only what is safe in a signal handler,
/// and leaves at once when a report was begun already.
[[noreturn]] void end_after_fault(const console::condition& raised) noexcept;

}  // namespace entry
