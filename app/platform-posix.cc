// POSIX: hardware faults arrive as signals. A signal handler cannot raise a
// C++ exception at the faulting instruction, so it ends the run itself, the
// way an escaping failure does, using only async-signal-safe calls.
#include "app/platform-posix.h"

#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction and siginfo_t are POSIX only.
#include <ucontext.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

#include "app/entry.h"
#include "app/platform.h"
#include "app/report.h"
#include "console/condition.h"
#include "console/console.h"

namespace platform {

namespace {

// The signals that a hardware fault raises.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Faults told apart by their signal and code alone.
struct coded_fault {
  int signal;
  int code;
  fault_verdict as;
};
constexpr coded_fault coded_faults[] = {
    {SIGBUS, BUS_ADRALN, {&console::constraint_error, "EXCEPTION_DATATYPE_MISALIGNMENT"}},
    {SIGFPE, FPE_INTDIV, {&console::constraint_error, "EXCEPTION_INT_DIVIDE_BY_ZERO"}},
    {SIGFPE, FPE_INTOVF, {&console::constraint_error, "EXCEPTION_INT_OVERFLOW"}},
    {SIGFPE, FPE_FLTDIV, {&console::constraint_error, "EXCEPTION_FLT_DIVIDE_BY_ZERO"}},
    {SIGFPE, FPE_FLTOVF, {&console::constraint_error, "EXCEPTION_FLT_OVERFLOW"}},
    {SIGFPE, FPE_FLTUND, {&console::constraint_error, "EXCEPTION_FLT_UNDERFLOW"}},
    {SIGFPE, FPE_FLTINV, {&console::constraint_error, "EXCEPTION_FLT_INVALID_OPERATION"}},
    {SIGFPE, FPE_FLTSUB, {&console::constraint_error, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"}},
    {SIGILL, ILL_PRVOPC, {&console::program_error, "EXCEPTION_PRIV_INSTRUCTION"}},
};

constexpr fault_verdict stack_overflow{&console::storage_error, "EXCEPTION_STACK_OVERFLOW"};
constexpr fault_verdict access_violation{&console::program_error, "EXCEPTION_ACCESS_VIOLATION"};
constexpr fault_verdict maybe_stack_overflow{&console::storage_error,
                                             "stack overflow (or erroneous memory access)"};
constexpr fault_verdict unhandled_signal{&console::program_error, "unhandled signal"};

constexpr std::uintptr_t page = 4096;

// The handler runs here, since an overflowing stack has no room left for it.
alignas(16) char alternate_stack[64 * 1024];

// An address above the main thread's frames, taken at start-up: the stack
// lies below it.
std::uintptr_t stack_top = 0;

volatile std::sig_atomic_t handling = 0;

std::uintptr_t stack_pointer(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
#else
  (void)uc;
  return 0;  // Unknown here: a stack overflow then shows as a bad access.
#endif
}

// Whether one byte at `address` can be read, without touching it: the kernel
// copies from it into a pipe and reports a bad address instead of faulting.
bool readable(std::uintptr_t address) {
  int ends[2];
  if (pipe(ends) != 0) return true;  // Cannot tell: take the cautious message.
  const bool copied =
      write(ends[1], reinterpret_cast<const void*>(address), 1) == 1;  // NOLINT(performance-no-int-to-ptr)
  close(ends[0]);
  close(ends[1]);
  return copied;
}

fault_verdict bad_access(std::uintptr_t address, const stack_bounds& stack) {
  if (stack.pointer != 0 && address + overflow_reach >= stack.pointer && address < stack.top) {
    return stack_overflow;
  }
  if (address % 4 != 0 || !readable(address + page)) return access_violation;
  return maybe_stack_overflow;
}

void on_fault(int signal, siginfo_t* info, void* context) {
  // A fault inside this handler ends the run at once instead of looping.
  if (handling != 0) _exit(1);
  handling = 1;
  const fault_verdict v = classify_fault(signal, *info, {stack_pointer(context), stack_top});
  // Finalisation's one visible step: the line end of a line left open. The
  // process's channels write straight to their descriptors, which is safe
  // here; a failure is ignored, as the report's are.
  const console::file& output = console::standard_output();
  if (entry::claim_finalization() && output.stream != nullptr && output.col != 1) {
    (void)output.stream->write("\n");
  }
  const entry::failure_report report(v.condition->full_name(), v.message);
  (void)console::process_error().write(report.view());
  _exit(1);
}

void check(bool done, const std::source_location& where = std::source_location::current()) {
  if (!done) console::raise_at(console::program_error, where);
}

}  // namespace

fault_verdict classify_fault(int signal, const siginfo_t& info, const stack_bounds& stack) {
  // Codes of zero and below mean that a process sent the signal: no fault.
  if (info.si_code <= 0) return unhandled_signal;
  for (const coded_fault& f : coded_faults) {
    if (f.signal == signal && f.code == info.si_code) return f.as;
  }
  if (signal == SIGSEGV || signal == SIGBUS) {
    return bad_access(reinterpret_cast<std::uintptr_t>(info.si_addr), stack);
  }
  return unhandled_signal;
}

void install_fault_handler() {
  int top_marker = 0;
  stack_top = reinterpret_cast<std::uintptr_t>(&top_marker) + overflow_reach;

  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  check(sigaltstack(&stack, nullptr) == 0);

  struct sigaction action {};
  action.sa_sigaction = on_fault;
  // SA_NODEFER lets a fault inside the handler reach the guard above rather
  // than kill the process with a signal status.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  check(sigemptyset(&action.sa_mask) == 0);
  for (const int s : fault_signals) check(sigaction(s, &action, nullptr) == 0);
}

void keep_write_failures_as_errors() {
  // A write to a pipe without a reader, or past the file-size limit, then
  // fails with EPIPE or EFBIG.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  check(sigaction(SIGPIPE, &ignore, nullptr) == 0);
  check(sigaction(SIGXFSZ, &ignore, nullptr) == 0);
}

}  // namespace platform
