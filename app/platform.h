// What the entry needs from the operating system, one file per platform.
#pragma once

#include "console/condition.h"

namespace platform {

/// What a fault is reported as: the same condition and message on every platform.
struct fault_verdict {
  const console::condition_id* condition;
  const char* message;
};

/// Makes every hardware fault on the calling thread end the run like an
/// escaping failure: the open line ended, the report, status 1. Raises
/// PROGRAM_ERROR when the platform refuses the set-up.
void install_fault_handler();

/// Makes a write that the system refuses fail with an error code, for the
/// console to raise, instead of ending the process by a signal.
void keep_write_failures_as_errors();

}  // namespace platform
