// x86-64: the kernel clears the direction and trap flags for a signal handler
// but keeps the alignment-check flag. With it set, the first misaligned access
// of the handler's own code, or of the library code it calls, faults again.
#include "app/signal_entry.h"

namespace signal_entry {

namespace {

handler next = nullptr;

// Clears the alignment-check flag (bit 18) before any compiled code runs, then
// goes on to `next` with the arguments and stack as the kernel set them up.
[[gnu::naked]] void clear_flags_then_next(int /*signal*/, siginfo_t* /*info*/, void* /*context*/) {
  asm("pushfq\n\t"
      "andl $~0x40000, (%%rsp)\n\t"
      "popfq\n\t"
      "jmp *%P0(%%rip)" ::"i"(&next));
}

}  // namespace

handler entering_cleanly(handler run) {
  next = run;
  return clear_flags_then_next;
}

}  // namespace signal_entry
