// Test support: how faults end on PowerPC, 32-bit and 64-bit in either byte
// order, which divides by zero without a trap: the result is undefined, and
// the run goes on.
#include <span>

#include "app/testing/entry_harness.h"

namespace {

const harness::machine_ending endings[] = {
    {.procedure = "divide", .emulated_only = false, .condition = nullptr, .message = nullptr},
};

}  // namespace

std::span<const harness::procedure> harness::machine_procedures() { return {}; }

// PowerPC's trap, tw 31,0,0, is its breakpoint too.
FAULTING void harness::breakpoint() { __builtin_trap(); }

std::span<const harness::machine_ending> harness::machine_endings() { return endings; }
