// Test support: how faults end on 64-bit RISC-V, which divides by zero without
// a trap: the quotient has all its bits set, and the run goes on.
#include <span>

#include "app/testing/entry_harness.h"

namespace {

const harness::machine_ending endings[] = {
    {.procedure = "divide", .emulated_only = false, .condition = nullptr, .message = nullptr},
};

}  // namespace

std::span<const harness::procedure> harness::machine_procedures() { return {}; }

FAULTING void harness::breakpoint() { asm volatile("ebreak"); }

std::span<const harness::machine_ending> harness::machine_endings() { return endings; }
