// Test support: the entry harness's procedures that only Windows has: faults
// that only its exception codes tell apart, an exception code of the
// program's own, the floating-point control that a report is written with,
// and what heads the thread's chain of handler records.
#include <float.h>  // _controlfp is the C runtime's.
#include <io.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/platform-windows.h"
#include "app/testing/entry_harness.h"
#include "console/channel.h"
#include "console/console.h"

namespace {

using harness::read_at;

// An aligned address whose page is inaccessible while the page above it is readable.
FAULTING void guarded_page() {
  auto* pages = static_cast<char*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD previous = 0;
  VirtualProtect(pages, 4096, PAGE_NOACCESS, &previous);
  read_at(reinterpret_cast<std::uintptr_t>(pages) + 16);
}

FAULTING void privileged_instruction() { asm volatile("hlt"); }

FAULTING void float_divide_by_zero() {
  (void)_controlfp(0, _EM_ZERODIVIDE);  // Unmasked: the division traps.
  volatile double zero = 0.0;
  volatile double one = 1.0;
  one = one / zero;
}

// The floating-point control, for the x87 unit and for SSE, as the code
// that runs now has it.
struct float_control {
  WORD x87 = 0;
  DWORD mxcsr = 0;
};

float_control float_control_now() {
  float_control now;
  asm volatile("fnstcw %0" : "=m"(now.x87));
  asm volatile("stmxcsr %0" : "=m"(now.mxcsr));
  return now;
}

float_control float_control_at_start;

// Standard error that first says whether the code writing the report has
// the floating-point control that the program started with.
class float_telling_error final : public console::channel {
 public:
  std::size_t write(std::string_view text) override {
    const float_control now = float_control_now();
    const bool as_at_start =
        now.x87 == float_control_at_start.x87 && now.mxcsr == float_control_at_start.mxcsr;
    (void)console::process_error().write(as_at_start ? "float control as at start\n"
                                                     : "float control as the fault left it\n");
    return console::process_error().write(text);
  }
};

// A bad read with rounding toward zero set for the x87 unit and for SSE.
FAULTING void fault_with_float_control_changed() {
  float_control_at_start = float_control_now();
  static float_telling_error error;
  console::open_standard_files(console::process_input(), console::process_output(), error);
  const float_control toward_zero{.x87 = static_cast<WORD>(float_control_at_start.x87 | 0x0c00U),
                                  .mxcsr = float_control_at_start.mxcsr | 0x6000U};
  asm volatile("fldcw %0\n\tldmxcsr %1" ::"m"(toward_zero.x87), "m"(toward_zero.mxcsr));
  read_at(0);
}

// Where a record lies, as the system compares records with the stack.
std::uintptr_t address_of(const void* record) { return reinterpret_cast<std::uintptr_t>(record); }

// The chain's end, where a record's Next points when none follows it.
constexpr std::uintptr_t chain_end = ~std::uintptr_t{0};

// Whether each record from `record` on lies further up the thread's stack
// than the one before, below `stack_base`, up to the chain's end.
bool goes_up_the_stack(const EXCEPTION_REGISTRATION_RECORD* record, std::uintptr_t below,
                       std::uintptr_t stack_base) {
  for (; address_of(record) != chain_end; below = address_of(record), record = record->Next) {
    if (address_of(record) <= below || address_of(record) >= stack_base) return false;
  }
  return true;
}

// Writes what heads the thread's chain of handler records while the entry
// runs this procedure, on 32-bit x86, where faults go down that chain: whose
// record it is, where it lies, and whether the chain goes on past it as the
// system takes it. Then faults.
FAULTING void handler_chain() {
  const auto& thread = *reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
  const EXCEPTION_REGISTRATION_RECORD* const head = thread.ExceptionList;
  const std::uintptr_t stack_base = address_of(thread.StackBase);
  const volatile char here = 0;
  const std::uintptr_t this_frame = address_of(const_cast<const char*>(&here));
  if (head == nullptr || address_of(head) == chain_end) {
    console::put_line("no record at the head");
  } else {
    console::put_line(reinterpret_cast<const void*>(head->Handler) == platform::chain_routine()
                          ? "head: the fault handler"
                          : "head: another routine");
    console::put_line(address_of(head) > this_frame && address_of(head) < stack_base
                          ? "in a frame that runs this procedure"
                          : "outside the frames that run this procedure");
    console::put_line(address_of(head->Next) != chain_end &&
                              goes_up_the_stack(head->Next, address_of(head), stack_base)
                          ? "then the system's records, up the stack to the chain's end"
                          : "then no records that go up the stack to the chain's end");
  }
  read_at(0);
}

const harness::procedure procedures[] = {
    {"handler-chain", handler_chain},
    {"fault-with-float-control-changed", fault_with_float_control_changed},
    {"guarded-page", guarded_page},
    {"privileged-instruction", privileged_instruction},
    {"float-divide-by-zero", float_divide_by_zero},
    {"own-exception-code", [] { RaiseException(0xE0000042, 0, 0, nullptr); }},
};

}  // namespace

std::span<const harness::procedure> harness::platform_procedures() { return procedures; }

void harness::close_standard_output() { _close(1); }

// Nothing traces a run on Windows.
void harness::stop_before_entry() {}
