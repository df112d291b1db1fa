// PA-RISC: the compiler divides through the runtime's millicode, whose check
// of a zero divisor is a conditional trap, which Linux raises as SIGFPE with
// FPE_CONDTRAP, as it does every conditional trap, __builtin_trap's among
// them. The handler is handed that check's trap as what it is, an integer
// division by zero, with the code that other machines give it, FPE_INTDIV;
// every other conditional trap stays as it is.
#include <signal.h>  // NOLINT(modernize-deprecated-headers): the fault codes are POSIX only.

#include <cstdint>

#include "app/signal_entry.h"

namespace signal_entry {

namespace {

handler next = nullptr;

// The check, addit,= 0,r,%r0 with any register r: adds 0 to r and traps
// where the sum is 0.
constexpr std::uint32_t divisor_check = 0xb0002000;
constexpr std::uint32_t any_register = std::uint32_t{0x1f} << 21;
// The low two bits of an instruction's address are the privilege level.
constexpr std::uintptr_t privilege = 3;

// Whether the trap at `info` is a divisor's check. The instruction has just
// trapped, so its word is there to read.
bool is_divisor_check(const siginfo_t& info) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(info.si_addr) & ~privilege;
  const std::uint32_t word =
      *reinterpret_cast<const std::uint32_t*>(at);  // NOLINT(performance-no-int-to-ptr)
  return (word & ~any_register) == divisor_check;
}

void naming_division(int signal, siginfo_t* info, void* context) {
  if (signal == SIGFPE && info->si_code == FPE_CONDTRAP && is_divisor_check(*info))
    info->si_code = FPE_INTDIV;
  next(signal, info, context);
}

}  // namespace

handler entering_cleanly(handler run) {
  next = run;
  return naming_division;
}

}  // namespace signal_entry
