#include "console/interruption.h"

#include <csignal>
#include <cstdint>

#include "console/condition.h"

namespace console {

namespace detail {

volatile std::sig_atomic_t noted_count = 0;
const interruption* unraised = nullptr;

void raise_noted() {
  const interruption& note = *unraised;
  // Once raised, a later note is no news.
  unraised = nullptr;
  raise(*note.id, note.message);
}

}  // namespace detail

void set_interruption(const interruption& note) noexcept { detail::unraised = &note; }

void note_interruption() noexcept {
  // Only a signal handler counts, and handlers do not interrupt one another
  // here: the fault signals are blocked while one runs. The count stops short
  // of wrapping round to zero, which would read as no note at all.
  if (detail::noted_count != SIG_ATOMIC_MAX) detail::noted_count = detail::noted_count + 1;
}

}  // namespace console
