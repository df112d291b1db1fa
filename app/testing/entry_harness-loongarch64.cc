// Test support: how faults end on 64-bit LoongArch, which divides by zero
// without a trap (GCC adds a check, break 7, only at -O0 and -Og, which no
// preset uses): the run goes on.
#include <span>

#include "app/testing/entry_harness.h"

namespace {

// A trap (__builtin_trap) from GCC 16 on, as from Clang, is amswap.w $r0,
// $r1, $r0, a swap whose destination is its address register, which the
// processor refuses as no instruction (SIGILL); qemu-user (11.1) carries it
// out as a swap at address 0, a bad access. Older GCCs make it break 0.
#if defined(__clang__) || __GNUC__ >= 16
constexpr bool trap_is_a_refused_swap = true;
#else
constexpr bool trap_is_a_refused_swap = false;
#endif

const harness::machine_ending division = {
    .procedure = "divide", .emulated_only = false, .condition = nullptr, .message = nullptr};
const harness::machine_ending endings[] = {
    division,
    {.procedure = "trap",
     .emulated_only = true,
     .condition = "PROGRAM_ERROR",
     .message = "EXCEPTION_ACCESS_VIOLATION"},
};

}  // namespace

std::span<const harness::procedure> harness::machine_procedures() { return {}; }

FAULTING void harness::breakpoint() { asm volatile("break 0"); }

std::span<const harness::machine_ending> harness::machine_endings() {
  if (trap_is_a_refused_swap) return endings;
  return {&division, 1};
}
