// A failure that a signal handler notes, for the console to raise at its next
// safe point: after a write, once the line state says exactly what went out.
#pragma once

#include <atomic>

#include "console/condition.h"

namespace console {

/// What an interruption ends the run with. Notes are constants: a signal
/// handler can neither build nor copy a condition safely.
struct interruption {
  const condition_id* id;
  const char* message;
};

namespace detail {
// Lock-free atomics are the only shared state that a signal handler may touch.
// They are here so that every write's check costs a load, not a call.
static_assert(std::atomic<const interruption*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
extern std::atomic<const interruption*> pending;  // The first note, until it is raised.
extern std::atomic<int> noted_count;

void raise_noted();
}  // namespace detail

/// Notes that an asynchronous event ends the run with `note`; the first note
/// wins. Safe in a signal handler.
void note_interruption(const interruption& note) noexcept;

/// How many interruptions were noted so far. Once it is not zero, no write
/// waits for a stalled reader: a write checks it before each system call, and
/// a system call that has not begun when it changes gives up.
[[nodiscard]] inline int interruptions() noexcept {
  return detail::noted_count.load(std::memory_order_relaxed);
}

/// Whether a noted failure still waits to be raised.
[[nodiscard]] inline bool interruption_pending() noexcept {
  return detail::pending.load(std::memory_order_relaxed) != nullptr;
}

/// Raises the noted failure, once, if there is one.
inline void raise_interruption() {
  if (interruption_pending()) detail::raise_noted();
}

}  // namespace console
