// Test support: the entry harness's procedures that only Windows has: faults
// that only its exception codes tell apart, an exception code of the
// program's own, and what heads the thread's chain of handler records.
#include <float.h>  // _controlfp is the C runtime's.
#include <io.h>
#include <windows.h>

#include <cstdint>

#include "app/platform-windows.h"
#include "app/testing/entry_harness.h"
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
    {"guarded-page", guarded_page},
    {"privileged-instruction", privileged_instruction},
    {"float-divide-by-zero", float_divide_by_zero},
    {"own-exception-code", [] { RaiseException(0xE0000042, 0, 0, nullptr); }},
};

}  // namespace

std::span<const harness::procedure> harness::platform_procedures() { return procedures; }

void harness::close_standard_output() { _close(1); }
