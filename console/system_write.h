// The POSIX channel's write system call, made by a small routine of each
// machine's own whose instructions a signal handler can recognise: a signal
// that arrives between the routine's check and the call makes the call give
// up before it starts, just as one that arrives during the call interrupts it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The routine and the bounds of its window, defined in each machine's
// system_write-<machine>.cc. From `tqe_write_window` up to `tqe_write_window_end`
// (the instruction after the system call) the call has not begun: a thread
// found there may resume at `tqe_write_called_off`, which returns -EINTR.
extern "C" {
long tqe_system_write(int fd, const char* data, std::size_t size, const std::atomic<int>* noted,
                      int seen) noexcept;
extern const char tqe_write_window[];
extern const char tqe_write_window_end[];
extern const char tqe_write_called_off[];
}

namespace console {

// The routine reads the count as a plain word.
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

/// write(2) of `size` bytes at `data` to `fd`, made only while `noted` still
/// holds `seen`. Returns the count written or the negated error number; -EINTR
/// when the count has changed or a signal handler called the write off.
[[nodiscard]] inline long system_write(int fd, const char* data, std::size_t size,
                                       const std::atomic<int>& noted, int seen) noexcept {
  return tqe_system_write(fd, data, size, &noted, seen);
}

/// Where a thread interrupted at `pc` is to resume so that a write that has
/// not begun gives up: the call-off point inside the window, `pc` elsewhere.
[[nodiscard]] inline std::uintptr_t write_resume_point(std::uintptr_t pc) noexcept {
  const auto at = [](const char* label) { return reinterpret_cast<std::uintptr_t>(label); };
  return pc >= at(tqe_write_window) && pc < at(tqe_write_window_end) ? at(tqe_write_called_off) : pc;
}

/// For a signal handler, given the context of the thread that it interrupted
/// (sigaction's third argument): moves the thread to the call-off point if it
/// is in the window. Defined for each machine, which knows where the context
/// keeps the resume address.
void call_off_write(void* context) noexcept;

}  // namespace console
