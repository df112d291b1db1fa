#include "console/interruption.h"

#include <atomic>

#include "console/condition.h"

namespace console {

namespace detail {

std::atomic<const interruption*> pending{nullptr};
std::atomic<int> noted_count{0};

void raise_noted() {
  const interruption* note = pending.exchange(nullptr);
  if (note != nullptr) raise(*note->id, note->message);
}

}  // namespace detail

void note_interruption(const interruption& note) noexcept {
  // Only the first note is ever pending: once raised, a later one is no news.
  if (detail::noted_count.fetch_add(1) == 0) detail::pending.store(&note);
}

}  // namespace console
