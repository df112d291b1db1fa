// How the Windows fault handler tells faults apart, open to tests.
#pragma once

#include <cstdint>

#include "app/platform.h"

namespace platform {

/// The condition and message for an exception with `code`; `address` is the
/// inaccessible data's, for an access violation.
[[nodiscard]] fault_verdict classify_exception(std::uint32_t code, std::uintptr_t address);

/// Whether an exception with `code` is a fault to end the run: errors and
/// warnings. Success and information codes, such as each C++ throw's and a
/// debugger's messages, pass on untouched.
[[nodiscard]] bool is_fault(std::uint32_t code);

}  // namespace platform
