#include "console/interruption.h"

#include <csignal>
#include <cstdint>

#include "failure/condition.h"

namespace console {

namespace detail {

const interruption* pending = nullptr;
volatile std::sig_atomic_t noted_count = 0;

void raise_noted() {
  const interruption& note = *pending;
  // Once raised, a later note is no news.
  pending = nullptr;
  failure::raise(*note.id, note.message);
}

}  // namespace detail

void set_interruption(const interruption& note) noexcept { detail::pending = &note; }

void note_interruption() noexcept {
  // Only a signal handler counts, and handlers do not interrupt one another
  // here: the fault signals are blocked while one runs. The count stops short
  // of wrapping round to zero, which would read as no note at all.
  if (detail::noted_count != SIG_ATOMIC_MAX) detail::noted_count = detail::noted_count + 1;
}

}  // namespace console
