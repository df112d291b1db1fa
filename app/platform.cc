// What every platform's fault handling shares: the ending that the entry
// hands it, so that the platform never calls back up into the entry.
#include "app/platform.h"

#include <cstdlib>

#include "failure/condition.h"

namespace platform {

namespace {

// Set once, before any fault handler can run; read by the handlers.
fault_ending ending = nullptr;

}  // namespace

void set_fault_ending(fault_ending end) noexcept { ending = end; }

void end_after_fault(const failure::condition& raised) noexcept {
  if (ending != nullptr) ending(raised);
  // A fault before the entry gave its ending still ends as a failed run does.
  std::_Exit(1);
}

}  // namespace platform
