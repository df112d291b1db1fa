// 32-bit ARM has no integer division that traps. The compiler's division
// helpers call these two on a zero divisor, and the compiler runtime's own versions
// raise SIGFPE the way another process would send it. Here a zero divisor is
// the fault that it is on other machines.
#include "app/platform.h"
#include "failure/condition.h"

namespace {

[[noreturn]] void divided_by_zero() noexcept {
  platform::end_after_fault({failure::constraint_error, "EXCEPTION_INT_DIVIDE_BY_ZERO"});
}

}  // namespace

// The names and signatures are the ARM run-time ABI's, which lets a program
// define them. Only the compiler runtime calls them, out of sight of link-time
// optimisation, which would drop them unless they are marked as used.
// NOLINTBEGIN(bugprone-reserved-identifier, cert-dcl37-c, cert-dcl51-cpp, readability-identifier-naming)
extern "C" [[gnu::used]] int __aeabi_idiv0(int /*result*/) { divided_by_zero(); }
extern "C" [[gnu::used]] long long __aeabi_ldiv0(long long /*result*/) { divided_by_zero(); }
// NOLINTEND(bugprone-reserved-identifier, cert-dcl37-c, cert-dcl51-cpp, readability-identifier-naming)
