// POSIX: hardware faults arrive as signals. A signal handler cannot raise a
// C++ exception at the faulting instruction, so for a fault it ends the run
// itself, the way an escaping failure does, using only async-signal-safe calls.
// A fault signal that another process sent, or that the kernel raised for
// something other than the instruction running, is no fault of this program:
// it is noted, and the console raises it at its next safe point.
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

// The codes with which the kernel raises a fault signal for something that
// the instruction running did not do. Every other code that the kernel gives
// is the instruction's own, SI_KERNEL included: on x86 that of a breakpoint's
// SIGTRAP and of a protection fault's SIGSEGV.
struct signal_code {
  int signal;
  int code;
};
constexpr signal_code not_the_instructions[] = {
    // A perf event opened with sigtrap, as another process that may trace
    // this one can: it traps wherever its event is counted.
    {.signal = SIGTRAP, .code = trap_perf},
    // A memory failure found in the process's memory, but not where the
    // instruction running reads.
    {.signal = SIGBUS, .code = BUS_MCEERR_AO},
    // A memory-tagging fault that the processor checks asynchronously and
    // reports at some later instruction (ARM's MTE).
    {.signal = SIGSEGV, .code = SEGV_MTEAERR},
    // The same of SPARC's ADI: a disrupting error, reported later.
    {.signal = SIGSEGV, .code = SEGV_ADIDERR},
};

constexpr fault_verdict stack_overflow{.condition = &failure::storage_error,
                                       .message = "EXCEPTION_STACK_OVERFLOW"};
constexpr console::interruption sent_signal{.id = unhandled_signal.condition,
                                            .message = unhandled_signal.message};

// The handler runs on a stack of its own, since an overflowing stack has no
// room left for it. Below it lies memory without access, so that should the
// handler's stack ever overflow, it faults there instead of writing over
// whatever lies below.
constexpr std::size_t alternate_stack_size = std::size_t{64} * 1024;

// The fault signals as a set: what the handler blocks while it runs, and what
// the set-up blocks until the handler is in place.
sigset_t faults;

// SIGSYS alone: the first signal whose handler the set-up puts in place, so
// that a sandbox's trap of any later step of it ends the run with a report.
sigset_t sandbox_traps;

// Set once the handler takes every fault signal. Until then a fault path
// unblocks only SIGSYS: another signal's handler may not be in place yet.
volatile std::sig_atomic_t set_up = 0;

// Bound when the program is loaded, so that the guard against a second fault
// calls no symbol looked up on first use: the lookup could fault in turn.
void (*volatile const exit_at_once)(int) = std::_Exit;

// Where the main thread's frames start, taken at start-up: its stack lies
// below, or above where it grows up.
std::uintptr_t stack_top = 0;
bool stack_grows_up = false;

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

fault_verdict bad_access(std::uintptr_t address, const stack_bounds& stack) {
  std::uintptr_t floor = stack.low;
  std::uintptr_t ceiling = stack.top;
  if (!stack.grows_up) {
    floor = floor > overflow_reach ? floor - overflow_reach : 0;
  } else {
    ceiling = ceiling < UINTPTR_MAX - overflow_reach ? ceiling + overflow_reach : UINTPTR_MAX;
  }
  if (address >= floor && address < ceiling) return stack_overflow;
  return bad_data_access(address, readable);
}

// Whether a called function's frame lies above its caller's, at `caller`.
[[gnu::noinline]] bool frames_grow_up(std::uintptr_t caller) {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) > caller;
}

// The main stack's room. The limit is read only once a bad access asks for
// it, so that a run without one does not pay for it; getrlimit is one system
// call, safe in a signal handler.
stack_bounds main_stack() {
  rlimit limit{};
  const bool known = getrlimit(RLIMIT_STACK, &limit) == 0;
  return stack_room(stack_top, static_cast<std::uintptr_t>(limit.rlim_cur),
                    !known || limit.rlim_cur == RLIM_INFINITY, stack_grows_up);
}

// The stack's room where fault `signal` may be a bad access; no room else.
stack_bounds stack_for(int signal) {
  return signal == SIGSEGV || signal == SIGBUS ? main_stack() : stack_bounds{.low = 0, .top = 0};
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

// Runs with the fault signals blocked, so that signals that processes send,
// however many and however fast, wait for it to return instead of piling up
// on its stack.
void on_signal(int signal, siginfo_t* info, void* context) {
  if (!raised_by_the_instruction(signal, *info)) {
    console::note_interruption();
    // A write between its check and its system call would otherwise start
    // after all, and wait on a stalled reader with nothing left to wake it.
    console::call_off_write(context);
    return;
  }
  // A write that a sandbox trapped is refused, like one that the system
  // refuses, also while a fault ends the run: the close's line end, or the
  // report itself, is then the refused write.
  if (signal == SIGSYS && info->si_code == sys_seccomp &&
      console::refuse_trapped_write(context, reinterpret_cast<std::uintptr_t>(info->si_call_addr))) {
    return;
  }
  if (probing != 0 && (signal == SIGSEGV || signal == SIGBUS)) {
    siglongjmp(probe_return, 1);  // NOLINT(cert-err52-cpp)
  }
  // A fault while a fault is handled ends the run at once instead of looping.
  if (handling != 0) exit_at_once(1);
  handling = 1;
  // The run ends from here. A fault of its own, the readability probe's and a
  // sandbox's trap of a write included, must reach the handler again: the
  // kernel kills a process that faults with the fault's signal blocked.
  (void)sigprocmask(SIG_UNBLOCK, set_up != 0 ? &faults : &sandbox_traps, nullptr);
  const fault_verdict v = classify_fault(signal, *info, stack_for(signal));
  end_after_fault({*v.condition, v.message});
}

// Makes on_signal the handler of `signal`, on its own stack once there is
// one, with every fault signal waiting while it runs; false where the system
// refuses.
bool take(int signal) {
  struct sigaction action = {};
  action.sa_sigaction = signal_entry::entering_cleanly(on_signal);
  // Without SA_RESTART a signal interrupts a write that waits for a stalled
  // reader.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  action.sa_mask = faults;
  return sigaction(signal, &action, nullptr) == 0;
}

// Makes a write that the system refuses fail with an error code, for the
// console to raise, instead of ending the process by a signal: a write to a
// pipe without a reader, or past the file-size limit, then fails with EPIPE
// or EFBIG.
void keep_write_failures_as_errors() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  check(sigaction(SIGPIPE, &ignore, nullptr) == 0);
  check(sigaction(SIGXFSZ, &ignore, nullptr) == 0);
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

bool raised_by_the_instruction(int signal, const siginfo_t& info) {
  // Sent by a process: kill, sigqueue, a timer, an I/O signal.
  if (info.si_code <= 0) return false;
  return std::ranges::none_of(not_the_instructions, [&](const signal_code& c) {
    return c.signal == signal && c.code == info.si_code;
  });
}

fault_verdict classify_fault(int signal, const siginfo_t& info, const stack_bounds& stack) {
  if (!raised_by_the_instruction(signal, info)) return unhandled_signal;
  for (const coded_fault& f : coded_faults) {
    if (f.signal == signal && f.code == info.si_code) return f.as;
  }
  if (signal == SIGSEGV || signal == SIGBUS) {
    return bad_access(reinterpret_cast<std::uintptr_t>(info.si_addr), stack);
  }
  return unhandled_signal;
}

stack_bounds stack_room(std::uintptr_t frames_start, std::uintptr_t limit, bool unlimited, bool grows_up) {
  // An emulator may reserve more than the limit, and some reserve 8 MiB
  // whatever the limit, qemu-user 80 MiB for a stack that grows up; without
  // a limit, room so large is no stack's. The stack's own top lies a little
  // above the frames, beyond the program's arguments and environment, so the
  // room may end a little below.
  constexpr std::uintptr_t mib = std::uintptr_t{1024} * 1024;
  const std::uintptr_t least = (grows_up ? 80 : 8) * mib;
  constexpr std::uintptr_t most = 256 * mib;
  const std::uintptr_t room = unlimited ? most : std::max(limit, least);
  if (grows_up) {
    return {.low = frames_start,
            .top = frames_start < UINTPTR_MAX - room ? frames_start + room : UINTPTR_MAX,
            .grows_up = true};
  }
  return {.low = frames_start > room ? frames_start - room : 0, .top = frames_start};
}

void install_fault_handler(fault_ending end, handler_record& /*record*/) {
  set_fault_ending(end);
  // Frames above this one (below it, where the stack grows up) belong to the
  // program's start and never fault. The frame's own address, not a local's:
  // a sanitizer may keep locals on a stack of its own elsewhere.
  stack_top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  stack_grows_up = frames_grow_up(stack_top);
  // What the handler needs before it can run takes no system call.
  check(sigemptyset(&faults) == 0);
  for (const fault_signal& s : fault_signals) check(sigaddset(&faults, s.number) == 0);
  check(sigemptyset(&sandbox_traps) == 0 && sigaddset(&sandbox_traps, SIGSYS) == 0);
  console::set_interruption(sent_signal);

  // The first system call: a fault signal that arrives from here on waits
  // until its handler is in place, and then ends the run through it. SIGSYS
  // is handed over first, so that a sandbox's trap of any later step ends the
  // run with a report. Refusals are raised once writes fail with an error
  // code, so that not even their reports can end the process by a signal.
  const bool held = sigprocmask(SIG_BLOCK, &faults, nullptr) == 0;
  const bool traps_taken = take(SIGSYS) && sigprocmask(SIG_UNBLOCK, &sandbox_traps, nullptr) == 0;
  keep_write_failures_as_errors();
  check(held);
  check(traps_taken);
  set_up_alternate_stack();
  for (const fault_signal& s : fault_signals) {
    if (s.number != SIGSYS) check(take(s.number));
  }
  set_up = 1;
  // Also where the parent started the process with them blocked.
  check(sigprocmask(SIG_UNBLOCK, &faults, nullptr) == 0);
}

// Signal handlers are the process's: no record on the stack.
void release_handler_record(handler_record& /*record*/) noexcept {}

}  // namespace platform
