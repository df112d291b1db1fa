// Windows on x86-64: frames have no handler records on the stack, only
// tables that the system's unwinder reads, so a vectored handler, first in
// the process's list, sees each fault before any frame does.
#include <windows.h>

#include <cstdint>

#include "app/platform-windows.h"
#include "app/platform.h"

namespace platform {

namespace {

LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
  return take_fault(*exception->ExceptionRecord, *exception->ContextRecord) ? EXCEPTION_CONTINUE_EXECUTION
                                                                            : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

const void* chain_routine() noexcept { return nullptr; }

namespace machine {

bool put_handler_first(handler_record& /*record*/) {
  // First in the list: from here on every fault on the thread reaches it first.
  return AddVectoredExceptionHandler(1, on_exception) != nullptr;
}

// The vectored handler stays for the rest of the process.
void unlink(handler_record& /*record*/) noexcept {}

void resume_at(CONTEXT& context, std::uintptr_t stack, void (*resume)()) noexcept {
  context.Rsp = stack;
  context.Rip = reinterpret_cast<DWORD64>(resume);
}

void restore_float_control(CONTEXT& context, DWORD mxcsr, WORD x87_control) noexcept {
  context.MxCsr = mxcsr;
  context.FltSave.MxCsr = mxcsr;
  context.FltSave.ControlWord = x87_control;
}

}  // namespace machine

}  // namespace platform
