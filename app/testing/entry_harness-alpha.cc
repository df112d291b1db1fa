// Test support: how faults end on Alpha, whose faults the shared procedures
// cover: its breakpoint is its own.
#include <span>

#include "app/testing/entry_harness.h"

std::span<const harness::procedure> harness::machine_procedures() { return {}; }

// The breakpoint PALcode call, bpt (call_pal 0x80), which raises SIGTRAP.
FAULTING void harness::breakpoint() { asm volatile("call_pal 0x80"); }

std::span<const harness::machine_ending> harness::machine_endings() { return {}; }
