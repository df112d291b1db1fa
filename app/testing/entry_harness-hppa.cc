// Test support: how faults end on PA-RISC, whose faults the shared procedures
// cover: its breakpoint is its own.
#include <span>

#include "app/testing/entry_harness.h"

namespace {

const harness::machine_ending endings[] = {
    // qemu-user 7.2 writes "EXCP_BREAK" and the registers before it raises
    // SIGTRAP; 10.0 only raises it. The versions between, untried, are taken
    // to be as 7.2.
    {.procedure = "breakpoint",
     .emulated_only = true,
     .condition = nullptr,
     .message = R"(qemu: EXCP_BREAK exception 0x9\n[\s\S]*\nraised PROGRAM_ERROR : unhandled signal\n)",
     .before_qemu = 10},
};

}  // namespace

std::span<const harness::procedure> harness::machine_procedures() { return {}; }

// The break instruction that debuggers use, break 4,8, which raises SIGTRAP.
FAULTING void harness::breakpoint() { asm volatile("break 4,8"); }

std::span<const harness::machine_ending> harness::machine_endings() { return endings; }
