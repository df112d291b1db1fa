// Test support: the entry harness's procedures that only x86-64 has, on every
// platform: faults taken with a processor flag set that compiled code never
// expects, and the trap flag's single step.
#include <span>

#include "app/testing/entry_harness.h"

namespace {

// The trap flag makes the processor stop after the next instruction.
FAULTING void single_step() {
  asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq\n\tnop" ::: "memory", "cc");
}

// A misaligned read with the alignment-check flag set, which faults where the
// system enables alignment checking.
FAULTING void misaligned_with_alignment_check() {
  alignas(8) static char bytes[16] = {};
  asm volatile("pushfq\n\torl $0x40000, (%%rsp)\n\tpopfq\n\tmovl 1(%0), %%eax" ::"r"(bytes)
               : "eax", "memory", "cc");
}

// A read at address 0 with the direction flag set, which string copies then
// run backwards.
FAULTING void fault_with_direction_flag() { asm volatile("std\n\tmovl 0, %%eax" ::: "eax", "memory", "cc"); }

const harness::procedure procedures[] = {
    {"single-step", single_step},
    {"misaligned-with-alignment-check", misaligned_with_alignment_check},
    {"fault-with-direction-flag", fault_with_direction_flag},
};

}  // namespace

std::span<const harness::procedure> harness::machine_procedures() { return procedures; }

FAULTING void harness::breakpoint() { asm volatile("int3"); }

std::span<const harness::machine_ending> harness::machine_endings() { return {}; }
