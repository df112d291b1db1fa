// How a signal handler enters: some machines hand it the processor with flags
// still set as the interrupted code left them, which compiled code does not
// expect, or name a fault otherwise than the others do. One file per machine
// that needs more than the handler itself.
#pragma once

#include <signal.h>  // NOLINT(modernize-deprecated-headers): siginfo_t is POSIX only.

namespace signal_entry {

/// A handler as sigaction takes it with SA_SIGINFO.
using handler = void (*)(int, siginfo_t*, void*);

/// What to install for `run`: it first brings the processor's flags to the
/// state that compiled code expects, and the fault's code to the one that
/// other machines give it, then runs `run`. One handler per program.
[[nodiscard]] handler entering_cleanly(handler run);

}  // namespace signal_entry
