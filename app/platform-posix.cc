// POSIX: hardware faults arrive as signals. A signal handler cannot raise a
// C++ exception at the faulting instruction, so for a fault it ends the run
// itself, the way an escaping failure does, using only async-signal-safe calls.
// A fault signal that another process sent is no fault of this program: it is
// noted, and the console raises it at its next safe point.
#include "app/platform-posix.h"

#include <setjmp.h>  // NOLINT(modernize-deprecated-headers): sigsetjmp is POSIX only.
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction and siginfo_t are POSIX only.
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <source_location>

#include "app/platform.h"
#include "app/signal_entry.h"
#include "console/interruption.h"
#include "console/system_write/system_write.h"
#include "failure/condition.h"

namespace platform {

namespace {

// Faults told apart by their signal and code alone.
struct coded_fault {
  int signal;
  int code;
  fault_verdict as;
};
// A table of faults reads best a row to a fault, by position.
// NOLINTBEGIN(modernize-use-designated-initializers)
constexpr coded_fault coded_faults[] = {
    {SIGBUS, BUS_ADRALN, {&failure::constraint_error, "EXCEPTION_DATATYPE_MISALIGNMENT"}},
    {SIGFPE, FPE_INTDIV, {&failure::constraint_error, "EXCEPTION_INT_DIVIDE_BY_ZERO"}},
    {SIGFPE, FPE_INTOVF, {&failure::constraint_error, "EXCEPTION_INT_OVERFLOW"}},
    {SIGFPE, FPE_FLTDIV, {&failure::constraint_error, "EXCEPTION_FLT_DIVIDE_BY_ZERO"}},
    {SIGFPE, FPE_FLTOVF, {&failure::constraint_error, "EXCEPTION_FLT_OVERFLOW"}},
    {SIGFPE, FPE_FLTUND, {&failure::constraint_error, "EXCEPTION_FLT_UNDERFLOW"}},
    {SIGFPE, FPE_FLTINV, {&failure::constraint_error, "EXCEPTION_FLT_INVALID_OPERATION"}},
    {SIGFPE, FPE_FLTSUB, {&failure::constraint_error, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"}},
    {SIGILL, ILL_PRVOPC, {&failure::program_error, "EXCEPTION_PRIV_INSTRUCTION"}},
    {SIGTRAP, TRAP_TRACE, {&failure::program_error, "EXCEPTION_SINGLE_STEP"}},
};
// NOLINTEND(modernize-use-designated-initializers)

constexpr fault_verdict stack_overflow{.condition = &failure::storage_error,
                                       .message = "EXCEPTION_STACK_OVERFLOW"};
constexpr console::interruption sent_signal{.id = unhandled_signal.condition,
                                            .message = unhandled_signal.message};

// The handler runs on a stack of its own, since an overflowing stack has no
// room left for it. Below it lies memory without access, so that should the
// handler's stack ever overflow, it faults there instead of writing over
// whatever lies below.
constexpr std::size_t alternate_stack_size = std::size_t{64} * 1024;

// The fault signals as a set: what the handler blocks while it runs.
sigset_t faults;

// Bound when the program is loaded, so that the guard against a second fault
// calls no symbol looked up on first use: the lookup could fault in turn.
void (*volatile const exit_at_once)(int) = std::_Exit;

// The top of the main thread's frames, taken at start-up: its stack lies below.
std::uintptr_t stack_top = 0;

// Set once a fault is being handled. Only handlers touch it, and one that
// finds it clear sets it before anything can fault again.
volatile std::sig_atomic_t handling = 0;

// The readability probe's own fault jumps back to it.
sigjmp_buf probe_return;
volatile std::sig_atomic_t probing = 0;

// Whether one byte at `address` can be read: the read is tried, and a fault
// that it raises comes back here. It needs no descriptor and no memory.
__attribute__((no_sanitize("address"))) bool readable(std::uintptr_t address) {
  // NOLINTNEXTLINE(cert-err52-cpp): a jump is the only way back from a fault.
  if (sigsetjmp(probe_return, 1) != 0) {
    probing = 0;
    return false;
  }
  probing = 1;
  (void)*reinterpret_cast<volatile const char*>(address);  // NOLINT(performance-no-int-to-ptr)
  probing = 0;
  return true;
}

bool sent_by_a_process(const siginfo_t& info) { return info.si_code <= 0; }

fault_verdict bad_access(std::uintptr_t address, const stack_bounds& stack) {
  const std::uintptr_t floor = stack.low > overflow_reach ? stack.low - overflow_reach : 0;
  if (address >= floor && address < stack.top) return stack_overflow;
  return bad_data_access(address, readable);
}

// The main stack's room. The limit is read only once a fault asks for it, so
// that a run without a fault does not pay for it; getrlimit is one system
// call, safe in a signal handler.
stack_bounds main_stack() {
  rlimit limit{};
  const bool known = getrlimit(RLIMIT_STACK, &limit) == 0;
  return stack_room(stack_top, static_cast<std::uintptr_t>(limit.rlim_cur),
                    !known || limit.rlim_cur == RLIM_INFINITY);
}

// Runs with the fault signals blocked, so that signals that processes send,
// however many and however fast, wait for it to return instead of piling up
// on its stack.
void on_signal(int signal, siginfo_t* info, void* context) {
  if (sent_by_a_process(*info)) {
    console::note_interruption();
    // A write between its check and its system call would otherwise start
    // after all, and wait on a stalled reader with nothing left to wake it.
    console::call_off_write(context);
    return;
  }
  if (probing != 0 && (signal == SIGSEGV || signal == SIGBUS)) {
    siglongjmp(probe_return, 1);  // NOLINT(cert-err52-cpp)
  }
  // A fault while a fault is handled ends the run at once instead of looping.
  if (handling != 0) exit_at_once(1);
  handling = 1;
  // The run ends from here. A fault of its own, the readability probe's
  // included, must reach the handler again: a fault whose signal is blocked
  // kills the process.
  (void)sigprocmask(SIG_UNBLOCK, &faults, nullptr);
  const fault_verdict v = classify_fault(signal, *info, main_stack());
  end_after_fault({*v.condition, v.message});
}

// A start-up step that the system refused is a fault of the program's own,
// raised at that step; but where the step takes memory (it says what for, in
// `lacking`), a refusal for lack of memory reads as the shortage it is.
void check(bool done, const char* lacking = nullptr,
           const std::source_location& where = std::source_location::current()) {
  if (done) return;
  if (lacking != nullptr && errno == ENOMEM) failure::raise(failure::storage_error, lacking);
  failure::raise_at(failure::program_error, where);
}

// Maps the handler's stack with a region without access below it. A mapping
// rather than static storage: tools that scan the program's data, such as a
// leak checker, would fault on a guard there.
void set_up_alternate_stack() {
  // The largest page of the machines the program runs on, so that the stack
  // starts at a page boundary without asking the system for its page size.
  constexpr std::size_t guard = std::size_t{64} * 1024;
  void* const area =
      mmap(nullptr, guard + alternate_stack_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  constexpr const char* lacking = "not enough memory for the fault handler's stack";
  check(area != MAP_FAILED, lacking);
  char* const low = static_cast<char*>(area) + guard;
  check(mprotect(low, alternate_stack_size, PROT_READ | PROT_WRITE) == 0, lacking);
  stack_t stack{};
  stack.ss_sp = low;
  stack.ss_size = alternate_stack_size;
  check(sigaltstack(&stack, nullptr) == 0);
}

}  // namespace

fault_verdict classify_fault(int signal, const siginfo_t& info, const stack_bounds& stack) {
  if (sent_by_a_process(info)) return unhandled_signal;
  for (const coded_fault& f : coded_faults) {
    if (f.signal == signal && f.code == info.si_code) return f.as;
  }
  if (signal == SIGSEGV || signal == SIGBUS) {
    return bad_access(reinterpret_cast<std::uintptr_t>(info.si_addr), stack);
  }
  return unhandled_signal;
}

stack_bounds stack_room(std::uintptr_t frames_top, std::uintptr_t limit, bool unlimited) {
  // An emulator may reserve more than the limit, and some reserve 8 MiB
  // whatever the limit; without a limit, room so large is no stack's. The
  // stack's own top lies a little above the frames, beyond the program's
  // arguments and environment, so the room may end a little below.
  constexpr std::uintptr_t least = std::uintptr_t{8} * 1024 * 1024;
  constexpr std::uintptr_t most = std::uintptr_t{256} * 1024 * 1024;
  const std::uintptr_t room = unlimited ? most : std::max(limit, least);
  return {.low = frames_top > room ? frames_top - room : 0, .top = frames_top};
}

void install_fault_handler(fault_ending end, handler_record& /*record*/) {
  set_fault_ending(end);
  // Frames above this one belong to the program's start and never fault.
  // The frame's own address, not a local's: a sanitizer may keep locals on a
  // stack of its own elsewhere.
  stack_top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));

  set_up_alternate_stack();

  check(sigemptyset(&faults) == 0);
  for (const fault_signal& s : fault_signals) check(sigaddset(&faults, s.number) == 0);
  console::set_interruption(sent_signal);
  struct sigaction action = {};
  action.sa_sigaction = signal_entry::entering_cleanly(on_signal);
  // Without SA_RESTART a signal interrupts a write that waits for a stalled
  // reader.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  action.sa_mask = faults;
  for (const fault_signal& s : fault_signals) check(sigaction(s.number, &action, nullptr) == 0);
  // A fault signal blocked by the parent would kill the process at the fault.
  check(sigprocmask(SIG_UNBLOCK, &faults, nullptr) == 0);
}

// Signal handlers are the process's: no record on the stack.
void release_handler_record(handler_record& /*record*/) noexcept {}

void keep_write_failures_as_errors() {
  // A write to a pipe without a reader, or past the file-size limit, then
  // fails with EPIPE or EFBIG.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  check(sigaction(SIGPIPE, &ignore, nullptr) == 0);
  check(sigaction(SIGXFSZ, &ignore, nullptr) == 0);
}

}  // namespace platform
