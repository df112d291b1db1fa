// Windows: hardware faults arrive as structured exceptions. A vectored
// handler, first in the chain, sees each one before any frame does. It tells
// the fault apart while still on the faulting stack, which after an overflow
// has almost no room left, then resumes the thread on a stack of its own at a
// function that ends the run the way an escaping failure does.
#include "app/platform-windows.h"

#include <windows.h>
#include <xmmintrin.h>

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

LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  if (!is_fault(record.ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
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
  CONTEXT& context = *exception->ContextRecord;
  context.Rsp = reinterpret_cast<DWORD64>(report_stack + sizeof report_stack) - 8;
  context.Rip = reinterpret_cast<DWORD64>(&end_on_report_stack);
  context.EFlags &= ~unexpected_flags;
  context.MxCsr = start_mxcsr;
  context.FltSave.MxCsr = start_mxcsr;
  context.FltSave.ControlWord = start_x87_control;
  return EXCEPTION_CONTINUE_EXECUTION;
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

void install_fault_handler(fault_ending end) {
  set_fault_ending(end);
  start_mxcsr = _mm_getcsr();
  asm("fnstcw %0" : "=m"(start_x87_control));
  // First in the chain: from here on every fault on the thread reaches it
  // first. A refused write fails with an error code here, never a signal.
  if (AddVectoredExceptionHandler(1, on_exception) == nullptr) failure::raise_at(failure::program_error);
}

}  // namespace platform
