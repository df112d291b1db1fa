// The program's entry and exit: start-up, finalisation, and the one way a run
// ends in failure, whether a condition escapes or a fault cuts the run short.
#pragma once

namespace entry {

/// Runs `main_procedure` once between start-up and finalisation and returns the
/// exit status, 0; a failure that escapes ends the process with the report and status 1.
int run_program(void (*main_procedure)());

}  // namespace entry
