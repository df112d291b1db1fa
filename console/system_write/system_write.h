// The POSIX channel's write system call, made where a signal handler can call
// it off: a signal that arrives between the write's check of the noted count
// and its system call makes the call give up before it starts, just as one
// that arrives during the call interrupts it.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The write, defined by the routine of this system and machine, or by the
// generic file where there is none.
extern "C" long tqe_system_write(int fd, const char* data, std::size_t size,
                                 const volatile std::sig_atomic_t* noted, std::sig_atomic_t seen) noexcept;

namespace console {

/// write(2) of `size` bytes at `data` to `fd`, made only while `noted` still
/// holds `seen`. Returns the count written or the negated error number; -EINTR
/// when the count has changed or a signal handler called the write off.
[[nodiscard]] inline long system_write(int fd, const char* data, std::size_t size,
                                       const volatile std::sig_atomic_t& noted,
                                       std::sig_atomic_t seen) noexcept {
  return tqe_system_write(fd, data, size, &noted, seen);
}

/// The routine's instructions from its check of the count up to the end of
/// its system call instruction, `end`: a thread there has not begun the
/// write, and may resume at `called_off`, which returns -EINTR. Empty where
/// the write has no routine of its own.
struct write_window {
  std::uintptr_t begin;
  std::uintptr_t end;
  std::uintptr_t called_off;
};
[[nodiscard]] write_window system_write_window() noexcept;

/// The routine's system call instruction as it lies in memory, which its
/// window ends right after; empty where the write has no routine of its own.
extern const std::string_view system_call_instruction;

namespace detail {
// Set by refuse_trapped_write, for the write that it calls off, until the
// channel takes the refusal; a volatile std::sig_atomic_t, as everything that
// a handler shares.
extern volatile std::sig_atomic_t write_refused;
}  // namespace detail

/// Where a thread interrupted at `pc` is to resume so that a write that has
/// not begun gives up: the call-off point inside the window, `pc` elsewhere.
/// While a refusal is noted, the window's end too: there a sandbox left the
/// thread whose system call it trapped, which did not run.
[[nodiscard]] inline std::uintptr_t write_resume_point(std::uintptr_t pc) noexcept {
  const write_window w = system_write_window();
  if (pc >= w.begin && pc < w.end) return w.called_off;
  if (detail::write_refused != 0 && w.begin != w.end && pc == w.end) return w.called_off;
  return pc;
}

/// For a signal handler, given the context of the thread that it interrupted
/// (sigaction's third argument): moves the thread to write_resume_point's
/// answer for where it is. Defined for each machine, which knows where the
/// context keeps the resume address.
void call_off_write(void* context) noexcept;

/// For the handler of a SIGSYS that a sandbox raised for the system call
/// whose instruction ends at `call_end` (siginfo's si_call_addr): where that
/// was the routine's write, calls it off as refused, so that it returns
/// -EINTR and take_write_refusal() then says so, and returns true. Where the
/// write has no routine of its own, no trapped call is known to be the
/// write's: it returns false.
bool refuse_trapped_write(void* context, std::uintptr_t call_end) noexcept;

/// Whether the write that just returned -EINTR was refused by a sandbox
/// rather than interrupted; it answers each refusal once.
[[nodiscard]] inline bool take_write_refusal() noexcept {
  if (detail::write_refused == 0) return false;
  detail::write_refused = 0;
  return true;
}

}  // namespace console
