// Test support: the entry harness's procedures that only 32-bit x86 has:
// faults taken with the alignment-check flag set, which compiled code never
// expects.
#include <cstdint>
#include <span>
#include <string_view>

#include "app/testing/entry_harness.h"
#include "console/channel.h"
#include "console/console.h"

namespace {

// A misaligned read with the alignment-check flag set, which faults where the
// system enables alignment checking; where it does not, the run says so.
FAULTING void misaligned_with_alignment_check() {
  alignas(8) static char bytes[16] = {};
  asm volatile("pushfl\n\torl $0x40000, (%%esp)\n\tpopfl\n\tmovl 1(%0), %%eax" ::"r"(bytes)
               : "eax", "memory", "cc");
  console::put_line("read through");
}

// Standard error that first says whether the code writing the report runs
// with the alignment-check flag set: a handler that kept it would show it
// here even where nothing checks alignment, as under an emulator.
class flag_telling_error final : public console::channel {
 public:
  std::size_t write(std::string_view text) override {
    std::uint32_t flags = 0;
    asm volatile("pushfl\n\tpopl %0" : "=r"(flags));
    (void)console::process_error().write((flags & 0x40000U) != 0 ? "alignment check on\n"
                                                                 : "alignment check off\n");
    return console::process_error().write(text);
  }
};

// A read at address 0 with the alignment-check flag set: an aligned access,
// so the fault is the bad address wherever it runs.
FAULTING void fault_with_alignment_check() {
  static flag_telling_error error;
  console::open_standard_files(console::process_input(), console::process_output(), error);
  asm volatile("pushfl\n\torl $0x40000, (%%esp)\n\tpopfl\n\tmovl 0, %%eax" ::: "eax", "memory", "cc");
}

const harness::procedure procedures[] = {
    {"misaligned-with-alignment-check", misaligned_with_alignment_check},
    {"fault-with-alignment-check", fault_with_alignment_check},
};

}  // namespace

std::span<const harness::procedure> harness::machine_procedures() { return procedures; }

FAULTING void harness::breakpoint() { asm volatile("int3"); }

std::span<const harness::machine_ending> harness::machine_endings() { return {}; }
