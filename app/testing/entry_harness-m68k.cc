// Test support: how faults end on m68k, whose faults the shared procedures
// cover and end as on most machines; its breakpoint is a trap of its own.
#include <span>

#include "app/testing/entry_harness.h"

std::span<const harness::procedure> harness::machine_procedures() { return {}; }

// Linux's breakpoint on m68k, a SIGTRAP; a trap (__builtin_trap, trap #7)
// is a SIGILL that names an illegal trap.
FAULTING void harness::breakpoint() { asm volatile("trap #15"); }

std::span<const harness::machine_ending> harness::machine_endings() { return {}; }
