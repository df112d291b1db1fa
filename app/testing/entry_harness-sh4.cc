// Test support: how faults end on SuperH (SH-4), which divides by zero
// without a trap (through the compiler runtime's routine, whose quotient is
// undefined): the run goes on. Nor has it a trap for the compiler's
// __builtin_trap, which calls abort() instead: the trap here is its own.
#include <span>

#include "app/testing/entry_harness.h"

namespace {

// An instruction word that the processor refuses, 0xfffd, which no SuperH
// defines: the illegal-instruction exception, SIGILL, natively and under
// qemu-user alike, as x86's ud2 raises it. The traps of trapa are no use:
// Linux makes those above the system call's its debug traps, but qemu-user
// takes every trapa for a system call.
FAULTING void refused_instruction() { asm volatile(".word 0xfffd"); }

const harness::procedure procedures[] = {
    {"trap", refused_instruction},
};

const harness::machine_ending endings[] = {
    {.procedure = "divide", .emulated_only = false, .condition = nullptr, .message = nullptr},
};

}  // namespace

std::span<const harness::procedure> harness::machine_procedures() { return procedures; }

// No breakpoint that qemu-user takes as one (see above): the trap stands in.
FAULTING void harness::breakpoint() { refused_instruction(); }

std::span<const harness::machine_ending> harness::machine_endings() { return endings; }
