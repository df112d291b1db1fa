// The program's entry and exit: start-up, finalisation, and the report of a
// failure that escapes.
#pragma once

#include "console/condition.h"

namespace entry {

/// Runs `main_procedure` once between start-up and finalisation and returns the
/// exit status, 0; a failure that escapes ends the process with the report and status 1.
int run_program(void (*main_procedure)());

/// Start-up: the console's standard files.
void init_modules();

/// Library-level finalisation, at most once per process: closes the console's files.
void finalize_modules();

/// True the first time only: the caller then owns finalisation. For a fault
/// handler that does its one visible step itself.
bool claim_finalization() noexcept;

/// The PROGRAM_ERROR that stands for `caught` when it escapes finalisation.
[[nodiscard]] console::condition finalization_failure(const console::condition& caught) noexcept;

/// Finalises, writes the failure report of `raised` to standard error and
/// ends the process with status 1.
[[noreturn]] void report_unhandled(const console::condition& raised);

}  // namespace entry
