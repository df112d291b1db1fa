// 32-bit x86: as on x86-64, the kernel clears the direction and trap flags for
// a signal handler but keeps the alignment-check flag. With it set, the first
// misaligned access of the handler's own code, or of the library code it
// calls, faults again; and 32-bit code, whose doubles and 64-bit integers
// need only 4-byte alignment, makes such accesses freely.
#include "app/signal_entry.h"

namespace signal_entry {

namespace {

// Named for the entry's instructions, which reach it relative to themselves:
// a position-independent program has no address of it to give them. Kept,
// though no compiled code reads it.
[[gnu::used]] handler next asm("tqe_signal_entry_next") = nullptr;

// Clears the alignment-check flag (bit 18) before any compiled code runs, then
// goes on to `next` with the arguments and stack as the kernel set them up.
// The arguments are on the stack, so eax is free to find `next` from.
[[gnu::naked]] void clear_flags_then_next(int /*signal*/, siginfo_t* /*info*/, void* /*context*/) {
  asm("pushfl\n\t"
      "andl $~0x40000, (%esp)\n\t"
      "popfl\n\t"
      "call 1f\n"
      "1:\n\t"
      "popl %eax\n\t"
      "jmp *tqe_signal_entry_next-1b(%eax)");
}

}  // namespace

handler entering_cleanly(handler run) {
  next = run;
  return clear_flags_then_next;
}

}  // namespace signal_entry
