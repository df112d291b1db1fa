// Test support: how faults end on 64-bit SPARC, which checks an access's
// alignment before its address, and whose traps qemu-user 7.2 turns into no
// signal at all.
#include <span>

#include "app/testing/entry_harness.h"

namespace {

// qemu-user 7.2 raises no signal for a trap: not for a division by zero
// (trap 0x28), nor for a trap instruction, ta 5 (__builtin_trap) or ta 1. It
// writes "Unhandled trap" and the registers, and ends the run with status 1
// itself. qemu-user 10.0 raises each as Linux does; the versions between,
// untried, are taken to be as 7.2.
constexpr const char* unhandled_trap = R"(Unhandled trap: 0x[0-9a-f]+\n[\s\S]*)";
constexpr int qemu_that_raises_traps = 10;

const harness::machine_ending endings[] = {
    // A word read at an odd address is misaligned before it is unmapped:
    // Linux raises SIGBUS with BUS_ADRALN for it, as qemu-user does.
    {.procedure = "odd-address",
     .emulated_only = false,
     .condition = "CONSTRAINT_ERROR",
     .message = "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {.procedure = "divide",
     .emulated_only = true,
     .condition = nullptr,
     .message = unhandled_trap,
     .before_qemu = qemu_that_raises_traps},
    {.procedure = "trap",
     .emulated_only = true,
     .condition = nullptr,
     .message = unhandled_trap,
     .before_qemu = qemu_that_raises_traps},
    {.procedure = "breakpoint",
     .emulated_only = true,
     .condition = nullptr,
     .message = unhandled_trap,
     .before_qemu = qemu_that_raises_traps,
     .out = "before the breakpoint"},
};

}  // namespace

std::span<const harness::procedure> harness::machine_procedures() { return {}; }

// Linux's breakpoint trap on SPARC, which raises SIGTRAP.
FAULTING void harness::breakpoint() { asm volatile("ta 1"); }

std::span<const harness::machine_ending> harness::machine_endings() { return endings; }
