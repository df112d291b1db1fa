// Windows: hardware faults arrive as structured exceptions. The handler sees
// each one before any frame's own handler does: how it gets there first is
// each machine's (platform-windows-<machine>.cc). It tells the fault apart
// while still on the faulting stack, which after an overflow has almost no
// room left, then resumes the thread on a stack of its own at a function that
// ends the run the way an escaping failure does. It never throws: a C++
// exception would have to unwind through the system's exception dispatch,
// which 32-bit mingw-w64's unwinder does not pass through.
#include "app/platform-windows.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "app/platform.h"
#include "failure/condition.h"

namespace platform {

namespace {

struct coded_fault {
  std::uint32_t code;
  fault_verdict as;
};

// Each fault that has a name of its own, and the condition it stands for.
#define TQE_FAULT(code, condition)       \
  {                                      \
    code, { &failure::condition, #code } \
  }
constexpr coded_fault coded_faults[] = {
    TQE_FAULT(EXCEPTION_STACK_OVERFLOW, storage_error),
    TQE_FAULT(EXCEPTION_ARRAY_BOUNDS_EXCEEDED, constraint_error),
    TQE_FAULT(EXCEPTION_DATATYPE_MISALIGNMENT, constraint_error),
    TQE_FAULT(EXCEPTION_FLT_DENORMAL_OPERAND, constraint_error),
    TQE_FAULT(EXCEPTION_FLT_DIVIDE_BY_ZERO, constraint_error),
    TQE_FAULT(EXCEPTION_FLT_INVALID_OPERATION, constraint_error),
    TQE_FAULT(EXCEPTION_FLT_OVERFLOW, constraint_error),
    TQE_FAULT(EXCEPTION_FLT_UNDERFLOW, constraint_error),
    TQE_FAULT(EXCEPTION_INT_DIVIDE_BY_ZERO, constraint_error),
    TQE_FAULT(EXCEPTION_INT_OVERFLOW, constraint_error),
    TQE_FAULT(EXCEPTION_FLT_STACK_CHECK, program_error),
    TQE_FAULT(EXCEPTION_INVALID_DISPOSITION, program_error),
    TQE_FAULT(EXCEPTION_NONCONTINUABLE_EXCEPTION, program_error),
    TQE_FAULT(EXCEPTION_PRIV_INSTRUCTION, program_error),
    TQE_FAULT(EXCEPTION_SINGLE_STEP, program_error),
};
#undef TQE_FAULT

// Whether the byte at `address` can be read, as the system's memory map says:
// no exception is raised to find out.
bool readable(std::uintptr_t address) {
  MEMORY_BASIC_INFORMATION region{};
  const void* const at = reinterpret_cast<const void*>(address);  // NOLINT(performance-no-int-to-ptr)
  if (VirtualQuery(at, &region, sizeof region) == 0) return false;
  constexpr DWORD readable_protections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                         PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return region.State == MEM_COMMIT && (region.Protect & PAGE_GUARD) == 0 &&
         (region.Protect & readable_protections) != 0;
}

// The run ends on this stack: the faulting one may be all used up.
alignas(16) char report_stack[64 * 1024];

// Flags that compiled code expects clear, and that the faulting code may have
// left set: alignment check, direction (string copies run backwards) and trap
// (a single step after each instruction).
constexpr DWORD unexpected_flags = 0x40000 | 0x400 | 0x100;

// The floating-point control as the program started with it: exceptions
// masked, rounding to nearest.
DWORD start_mxcsr = 0;
WORD start_x87_control = 0;

// The fault that the handler saw, for the function it resumes at.
std::uint32_t fault_code = 0;
std::uintptr_t fault_address = 0;
std::atomic<int> handling{0};

[[noreturn]] void end_on_report_stack() {
  const fault_verdict v = classify_exception(fault_code, fault_address);
  end_after_fault({*v.condition, v.message});
}

}  // namespace

bool is_fault(std::uint32_t code) { return (code & 0x80000000U) != 0; }

fault_verdict classify_exception(std::uint32_t code, std::uintptr_t address) {
  if (code == EXCEPTION_ACCESS_VIOLATION) return bad_data_access(address, readable);
  for (const coded_fault& f : coded_faults) {
    if (f.code == code) return f.as;
  }
  return unhandled_signal;
}

bool take_fault(const EXCEPTION_RECORD& record, CONTEXT& context) noexcept {
  if (!is_fault(record.ExceptionCode)) return false;
  // A fault while a fault is handled ends the run at once instead of looping.
  if (handling.exchange(1) != 0) std::_Exit(1);
  fault_code = record.ExceptionCode;
  fault_address = record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2
                      ? static_cast<std::uintptr_t>(record.ExceptionInformation[1])
                      : 0;
  // Resume as if end_on_report_stack had been called on the report stack: the
  // stack pointer sits one return address below a 16-byte boundary. The
  // thread resumes with the faulting code's processor state unless it is put
  // right here.
  machine::resume_at(context,
                     reinterpret_cast<std::uintptr_t>(report_stack + sizeof report_stack) - sizeof(void*),
                     end_on_report_stack);
  context.EFlags &= ~unexpected_flags;
  machine::restore_float_control(context, start_mxcsr, start_x87_control);
  return true;
}

void install_fault_handler(fault_ending end, handler_record& record) {
  set_fault_ending(end);
  asm("stmxcsr %0" : "=m"(start_mxcsr));
  asm("fnstcw %0" : "=m"(start_x87_control));
  if (!machine::put_handler_first(record)) failure::raise_at(failure::program_error);
}

void release_handler_record(handler_record& record) noexcept { machine::unlink(record); }

}  // namespace platform
