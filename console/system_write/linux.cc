// What the Linux write routines share: the labels that each machine's routine
// sets around its window.
#include <csignal>
#include <cstdint>

#include "console/system_write/system_write.h"

// Each routine reads the count as a 32-bit word.
static_assert(sizeof(std::sig_atomic_t) == 4);

extern "C" {
extern const char tqe_write_window[];
extern const char tqe_write_window_end[];
extern const char tqe_write_called_off[];
}

volatile std::sig_atomic_t console::detail::write_refused = 0;

console::write_window console::system_write_window() noexcept {
  const auto at = [](const char* label) { return reinterpret_cast<std::uintptr_t>(label); };
  return {
      .begin = at(tqe_write_window), .end = at(tqe_write_window_end), .called_off = at(tqe_write_called_off)};
}

bool console::refuse_trapped_write(void* context, std::uintptr_t call_end) noexcept {
  // The kernel leaves a thread whose system call it trapped right after the
  // call's instruction, with its registers as they were before the call: the
  // routine would return whatever its result register held.
  if (call_end != system_write_window().end) return false;
  detail::write_refused = 1;
  call_off_write(context);
  return true;
}
