// Any other POSIX system or machine: the plain write system call, after the
// same check of the count. With no routine whose instructions a signal
// handler knows, a signal that arrives between the check and the call cannot
// call the write off: the write then waits until its reader takes text or
// goes away. Nor can a handler tell a sandbox's trap of the call from that of
// any other: it is a fault like any other trapped call.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/system_write/system_write.h"

extern "C" long tqe_system_write(int fd, const char* data, std::size_t size,
                                 const volatile std::sig_atomic_t* noted, std::sig_atomic_t seen) noexcept {
  if (*noted != seen) return -EINTR;
  const ssize_t written = write(fd, data, size);
  return written >= 0 ? static_cast<long>(written) : -static_cast<long>(errno);
}

const std::string_view console::system_call_instruction;

console::write_window console::system_write_window() noexcept {
  return {.begin = 0, .end = 0, .called_off = 0};
}

void console::call_off_write(void* /*context*/) noexcept {}

volatile std::sig_atomic_t console::detail::write_refused = 0;

// After a trapped call, the library's write would return what its result
// register held.
bool console::refuse_trapped_write(void* /*context*/, std::uintptr_t /*call_end*/) noexcept { return false; }
