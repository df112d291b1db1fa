// Test support: machines whose faults the shared procedures cover, and end as
// on most machines.
#include <span>

#include "app/testing/entry_harness.h"

std::span<const harness::procedure> harness::machine_procedures() { return {}; }

FAULTING void harness::breakpoint() { __builtin_trap(); }

std::span<const harness::machine_ending> harness::machine_endings() { return {}; }
