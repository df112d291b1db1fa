// Windows on 32-bit x86: a fault goes down the thread's chain of handler
// records, which FS:[0] heads (the ExceptionList of the thread's NT_TIB). The
// system takes only records that lie on the thread's stack, and calls each
// one's routine in turn, the one linked last first, until one takes the
// fault. The fault handler's record joins the chain at its head, in the
// frame that runs the whole program: every fault on the thread reaches it
// before any record of the system's. The program links no other: mingw-w64's
// C++ exceptions unwind by tables of their own, and its __try1 is not used,
// since what it compiles to is not safe at -O2.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "app/platform-windows.h"
#include "app/platform.h"

namespace platform {

namespace {

NT_TIB& thread_information() noexcept { return *reinterpret_cast<NT_TIB*>(NtCurrentTeb()); }

EXCEPTION_REGISTRATION_RECORD* record_in(handler_record& record) noexcept {
  return std::launder(reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(record.bytes));
}

EXCEPTION_DISPOSITION NTAPI on_exception(EXCEPTION_RECORD* record, void* /*frame*/, CONTEXT* context,
                                         void* /*dispatcher_context*/) {
  // An unwind calls each record's routine again on its way out, to clean up:
  // nothing to do then.
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0)
    return ExceptionContinueSearch;
  return take_fault(*record, *context) ? ExceptionContinueExecution : ExceptionContinueSearch;
}

// Where the FXSAVE image of ExtendedRegisters keeps the x87 control and
// status words and MXCSR.
constexpr std::size_t x87_control_at = 0;
constexpr std::size_t x87_status_at = 2;
constexpr std::size_t mxcsr_at = 24;

// The x87 status word's exception flags, stack fault, error summary and busy
// bit: a fault such as a division by zero leaves them set, and with them an
// exception that the next x87 instruction would raise again.
constexpr WORD x87_pending = 0x80ff;

}  // namespace

const void* chain_routine() noexcept { return reinterpret_cast<const void*>(&on_exception); }

namespace machine {

bool put_handler_first(handler_record& record) {
  static_assert(sizeof(EXCEPTION_REGISTRATION_RECORD) <= sizeof record.bytes);
  static_assert(alignof(EXCEPTION_REGISTRATION_RECORD) <= alignof(handler_record));
  NT_TIB& thread = thread_information();
  auto* const linked = new (record.bytes) EXCEPTION_REGISTRATION_RECORD{};
  linked->Next = thread.ExceptionList;
  linked->Handler = on_exception;
  thread.ExceptionList = linked;
  return true;
}

void unlink(handler_record& record) noexcept {
  // Each record linked after this one was in a frame that has returned, and
  // its code has taken it off again: this one is the head.
  NT_TIB& thread = thread_information();
  if (thread.ExceptionList == record_in(record)) thread.ExceptionList = record_in(record)->Next;
}

void resume_at(CONTEXT& context, std::uintptr_t stack, void (*resume)()) noexcept {
  context.Esp = stack;
  context.Eip = reinterpret_cast<DWORD>(resume);
}

void restore_float_control(CONTEXT& context, DWORD mxcsr, WORD x87_control) noexcept {
  context.FloatSave.ControlWord = x87_control;
  context.FloatSave.StatusWord &= ~DWORD{x87_pending};
  // The system resumes the x87 unit and SSE from this FXSAVE image when the
  // context has one, and then ignores FloatSave.
  if ((context.ContextFlags & CONTEXT_EXTENDED_REGISTERS) != CONTEXT_EXTENDED_REGISTERS) return;
  std::memcpy(context.ExtendedRegisters + x87_control_at, &x87_control, sizeof x87_control);
  WORD status = 0;
  std::memcpy(&status, context.ExtendedRegisters + x87_status_at, sizeof status);
  status &= static_cast<WORD>(~x87_pending);
  std::memcpy(context.ExtendedRegisters + x87_status_at, &status, sizeof status);
  std::memcpy(context.ExtendedRegisters + mxcsr_at, &mxcsr, sizeof mxcsr);
}

}  // namespace machine

}  // namespace platform
