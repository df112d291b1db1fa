// Test support: how faults end on MIPS, 32-bit and 64-bit, some of which
// qemu-user raises as other signals than Linux does.
#include <span>

#include "app/testing/entry_harness.h"

namespace {

const harness::machine_ending endings[] = {
    // A division by zero traps through a conditional trap (teq with code 7),
    // which Linux raises as SIGFPE with FPE_INTDIV, and qemu-user (7.2 and
    // 10.0 alike) as a SIGTRAP that names no fault.
    {.procedure = "divide",
     .emulated_only = true,
     .condition = "PROGRAM_ERROR",
     .message = "unhandled signal"},
    // A word read at an odd unmapped address: MIPS checks the alignment
    // first; Linux then emulates the read by default, which faults as a bad
    // access, but qemu-user raises SIGBUS with BUS_ADRALN, a misaligned access.
    {.procedure = "odd-address",
     .emulated_only = true,
     .condition = "CONSTRAINT_ERROR",
     .message = "EXCEPTION_DATATYPE_MISALIGNMENT"},
};

}  // namespace

std::span<const harness::procedure> harness::machine_procedures() { return {}; }

FAULTING void harness::breakpoint() { __builtin_trap(); }

std::span<const harness::machine_ending> harness::machine_endings() { return endings; }
