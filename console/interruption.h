// A failure that a signal handler notes, for the console to raise at its next
// safe point: after a write, once the line state says exactly what went out.
#pragma once

#include <csignal>

#include "failure/condition.h"

namespace console {

/// What an interruption ends the run with. Notes are constants: a signal
/// handler can neither build nor copy a condition safely.
struct interruption {
  const failure::condition_id* id;
  const char* message;
};

namespace detail {
// A signal handler and the thread that it interrupts may share a volatile
// std::sig_atomic_t on every machine, and nothing else: lock-free atomics are
// not to be had everywhere (ARMv5 has none). So a handler only counts, and
// what a note ends the run with is set beforehand. The count is here so that
// every write's check costs a load, not a call.
extern const interruption* pending;  // What a note ends the run with, until it is raised.
extern volatile std::sig_atomic_t noted_count;

void raise_noted();
}  // namespace detail

/// Sets what a noted interruption ends the run with. Called before any signal
/// handler can note one; until then, a note only keeps writes from waiting.
void set_interruption(const interruption& note) noexcept;

/// Notes that an asynchronous event ends the run. Safe in a signal handler.
void note_interruption() noexcept;

/// How many interruptions were noted so far. Once it is not zero, no write
/// waits for a stalled reader: a write checks it before each system call, and
/// a system call that has not begun when it changes gives up.
[[nodiscard]] inline std::sig_atomic_t interruptions() noexcept { return detail::noted_count; }

/// Whether a noted failure still waits to be raised.
[[nodiscard]] inline bool interruption_pending() noexcept {
  return detail::pending != nullptr && detail::noted_count != 0;
}

/// Raises the noted failure, once, if there is one.
inline void raise_interruption() {
  if (interruption_pending()) detail::raise_noted();
}

}  // namespace console
