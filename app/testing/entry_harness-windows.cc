// Test support: the entry harness's procedures that only Windows has: faults
// that only its exception codes tell apart, and an exception code of the
// program's own.
#include <float.h>  // _controlfp is the C runtime's.
#include <io.h>
#include <windows.h>

#include <cstdint>

#include "app/testing/entry_harness.h"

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

const harness::procedure procedures[] = {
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
