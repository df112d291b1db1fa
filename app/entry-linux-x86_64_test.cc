// What another process that may trace the program can do to a run, through
// ptrace and perf events: stop it at any instruction of the way to a write,
// or at any system call of its set-up, and send a fault signal there; make
// it trap at any write; and leave it in a write that a device interrupts for
// ever. Each ends the run with the line state exact and one report.
#include <gtest/gtest.h>
#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/platform-posix.h"
#include "app/testing/endings.h"
#include "app/testing/seccomp-linux.h"

namespace {

using namespace testing_support;  // The tests' own vocabulary.

// The steps that the tests stop at: the last ones before the write's system
// call, which take in the console's check for a noted signal and the way
// from it to the call, however the build compiled them.
constexpr std::size_t steps_covered = 200;

// How many instructions the harness may take from its stop to its first
// write before the test gives up on reaching it: an optimised build takes
// about a hundred, an unoptimised one some more, and a single step takes
// microseconds, so the bound ends a run that never gets there in seconds.
constexpr std::size_t max_steps_to_write = 100'000;

// Whether a system call stop is at the entry to a write to standard output.
bool is_write_to_standard_output(const __ptrace_syscall_info& call) {
  return call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_write && call.entry.args[0] == 1;
}

// A traced child, stopped.
class tracee {
 public:
  explicit tracee(pid_t pid) : pid_(pid) {}

  // From the stop after its exec to the one where the harness stops itself.
  [[nodiscard]] bool run_to_own_stop() {
    (void)ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD);
    return resume(PTRACE_CONT);
  }

  // Runs one instruction.
  [[nodiscard]] bool step() { return resume(PTRACE_SINGLESTEP); }

  // Runs to the next entry to a system call, or exit from one, where it
  // stops as what `call` then holds says; false where it stops otherwise, or
  // not at all.
  [[nodiscard]] bool to_next_system_call(__ptrace_syscall_info& call) {
    (void)ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD);
    call = {};
    return resume(PTRACE_SYSCALL) && stop_signal_ == (SIGTRAP | 0x80) &&
           ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof call, &call) > 0;
  }

  // Runs to the entry to its first write to standard output, where `call`
  // holds it; false where it never gets there.
  [[nodiscard]] bool to_first_write(__ptrace_syscall_info& call) {
    while (to_next_system_call(call)) {
      if (is_write_to_standard_output(call)) return true;
    }
    return false;
  }

  // Whether the next instruction is the system call of a write to standard output.
  [[nodiscard]] bool at_write_to_standard_output() const {
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, pid_, nullptr, &regs) != 0) return false;
    const long code = ptrace(PTRACE_PEEKTEXT, pid_, regs.rip, nullptr);
    constexpr long syscall_instruction = 0x050f;  // 0f 05, in memory order
    return (code & 0xffff) == syscall_instruction && regs.rax == 1 && regs.rdi == 1;
  }

  // Sends `signal` as any other process could, then lets the child go on untraced.
  void signal_and_release(int signal) const {
    (void)kill(pid_, signal);
    (void)ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
  }

  void kill_and_release() const { signal_and_release(SIGKILL); }

 private:
  // Resumes the child without the signal it stopped for, until its next
  // stop. False where it does not stop again: it has ended, or it waits in
  // a system call that the steps did not take for the write, such as on
  // the full pipe, and would never stop.
  bool resume(enum __ptrace_request how) {
    if (ptrace(how, pid_, nullptr, nullptr) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + hang_limit;
    // A step takes microseconds: the pauses start as short, and grow so that
    // a child that waits costs little while it does.
    std::chrono::microseconds pause{1};
    for (;;) {
      int status = 0;
      const pid_t waited = waitpid(pid_, &status, WNOHANG);
      if (waited != 0) {
        stop_signal_ = waited == pid_ && WIFSTOPPED(status) ? WSTOPSIG(status) : 0;
        return stop_signal_ != 0;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds{10'000});
    }
  }

  pid_t pid_;
  int stop_signal_ = 0;  // What it stopped for last.
};

// How the harness's stop-then-flood gets from its stop to the system call of
// its first write, which waits: the number of instructions, or 0, with a
// failure that says why, where the write is not reached.
std::size_t steps_to_write() {
  std::size_t steps = 0;
  std::string failure;
  const auto count_steps = [&](int pid) {
    tracee child(pid);
    if (!child.run_to_own_stop()) {
      failure = "the traced harness did not stop itself";
    }
    while (failure.empty() && !child.at_write_to_standard_output()) {
      if (steps == max_steps_to_write) {
        failure = "no write to standard output within " + std::to_string(steps) + " instructions";
      } else if (!child.step()) {
        failure = "the traced harness did not stop again after " + std::to_string(steps) +
                  " instructions (it ended, or waits in a system call), with no write to standard output";
      } else {
        ++steps;
      }
    }
    child.kill_and_release();
  };
  const child_result run =
      run_child({TQE_HARNESS, "stop-then-flood"}, {.stdout_to = output::full, .tracer = count_steps});
  if (!run.start_error.empty()) failure = "the harness did not start: " + run.start_error;
  if (!failure.empty()) {
    ADD_FAILURE() << "From its stop to its first write: " << failure;
    return 0;
  }
  return steps;
}

TEST(EntryLinuxX86Test, ASignalAtEachInstructionOfTheWayToAStalledWriteEndsTheRun) {
  if (emulated()) GTEST_SKIP() << "the emulator's programs cannot be traced instruction by instruction";
  // The routine and the handler under test are the same without the
  // sanitizer, and each of the 200 traced runs would start its runtime.
  if (address_sanitizer) GTEST_SKIP() << "AddressSanitizer makes each traced run too slow";
  const std::size_t last = steps_to_write();
  ASSERT_GT(last, 0U);
  for (std::size_t at = last > steps_covered ? last - steps_covered : 0; at <= last; ++at) {
    const auto signal_at_step = [at](int pid) {
      tracee child(pid);
      bool stopped = child.run_to_own_stop();
      for (std::size_t step = 0; stopped && step < at; ++step) stopped = child.step();
      if (stopped) {
        child.signal_and_release(at % 2 == 0 ? SIGSEGV : SIGBUS);
      } else {
        ADD_FAILURE() << "the traced harness did not stop on its way to the write";
        child.kill_and_release();
      }
    };
    expect_ending(
        {"stop-then-flood", {.stdout_to = output::full, .tracer = signal_at_step}, "", unhandled_signal});
    if (HasFailure()) {
      ADD_FAILURE() << "with the signal " << at << " instructions after the harness's stop, " << last - at
                    << " before the write's system call";
      break;
    }
  }
}

// How the run must end with a fault signal that arrives right after write
// `n` of `writes` has gone out, or at the next write, before it begins: what
// went out, its open line ended, and the one report.
std::string out_after(const std::vector<std::string>& writes, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += writes[i];
  return out.empty() || out.ends_with('\n') ? out : out + "\n";
}

TEST(EntryLinuxX86Test, AFaultSignalAtEachSystemCallOfTheSetUpEndsTheRunThroughTheHandler) {
  if (emulated()) GTEST_SKIP() << "the emulator's programs cannot be traced system call by system call";
  // The harness stops itself right before the entry starts. From there each
  // stop at the entry to a system call, or at the exit from one, is the
  // set-up's, up to the exit from the last rt_sigprocmask before the first
  // write of the transcript: the one that lets the fault signals through. A
  // signal sent at any of them waits for the handler, which takes it for a
  // signal that another process sent: the run ends before it writes anything.
  std::size_t stops = 0;
  const auto count_stops = [&stops](int pid) {
    tracee child(pid);
    __ptrace_syscall_info call{};
    bool stopped = child.run_to_own_stop();
    for (std::size_t at = 1; stopped && child.to_next_system_call(call); ++at) {
      if (is_write_to_standard_output(call)) break;
      // Its exit is the stop after its entry.
      if (call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_rt_sigprocmask) stops = at + 1;
    }
    if (!is_write_to_standard_output(call)) ADD_FAILURE() << "no write to standard output after the set-up";
    child.kill_and_release();
  };
  const child_result counted = run_child({TQE_HARNESS, "stopped", "transcript"}, {.tracer = count_stops});
  ASSERT_EQ(counted.start_error, "");
  // At least a block, the handlers and an unblock, each entered and left.
  ASSERT_GE(stops, 2 * (2 + std::size(platform::fault_signals)));
  for (std::size_t at = 0; at < stops; ++at) {
    const int signal = platform::fault_signals[at % std::size(platform::fault_signals)].number;
    const auto signal_at_stop = [at, signal](int pid) {
      tracee child(pid);
      __ptrace_syscall_info call{};
      bool stopped = child.run_to_own_stop();
      for (std::size_t stop = 0; stopped && stop <= at; ++stop) stopped = child.to_next_system_call(call);
      if (stopped) {
        child.signal_and_release(signal);
      } else {
        ADD_FAILURE() << "the traced harness did not stop in its set-up";
        child.kill_and_release();
      }
    };
    SCOPED_TRACE("signal " + std::to_string(signal) + " at stop " + std::to_string(at) + " of " +
                 std::to_string(stops) + " in the set-up");
    expect_ending({"stopped", {.tracer = signal_at_stop}, "", unhandled_signal, {"transcript"}});
    if (HasFailure()) break;
  }
}

// A perf event on the child that traps at the `period`-th execution of the
// instruction at `address`, counted from now: its descriptor, or -1 with errno.
int trap_at(int pid, std::uint64_t address, std::uint64_t period) {
  perf_event_attr event{};
  event.size = sizeof event;
  event.type = PERF_TYPE_BREAKPOINT;
  event.bp_type = HW_BREAKPOINT_X;
  event.bp_addr = address;
  event.bp_len = sizeof(long);
  event.sample_period = period;
  // What a process with the right to trace the child may open on it.
  event.sigtrap = 1;
  event.remove_on_exec = 1;
  event.exclude_kernel = 1;
  event.exclude_hv = 1;
  return static_cast<int>(syscall(SYS_perf_event_open, &event, pid, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

// Opens a perf event on a traced child that traps at every `period`-th
// execution of the instruction at the first write's system call, before the
// write begins, or of the one after it, once it has gone out, counted from
// that first write on; releases the child. Keeps the event's descriptor, and
// where the kernel refuses the event, why.
struct perf_trap {
  enum where : std::uint8_t { at_the_call, after_it } at;
  std::uint64_t period;
  int event = -1;
  std::string failure = {};

  void operator()(int pid) {
    tracee child(pid);
    __ptrace_syscall_info call{};
    if (!child.to_first_write(call)) {
      failure = "the traced program never wrote to standard output";
    } else {
      // The entry's address is that of the instruction after the call.
      const std::uint64_t after = call.instruction_pointer;
      event = trap_at(pid, at == after_it ? after : after - 2, period);
      if (event < 0) failure = std::string("the kernel refuses a perf event's trap: ") + std::strerror(errno);
    }
    if (failure.empty()) {
      child.signal_and_release(0);
    } else {
      child.kill_and_release();
    }
  }
};

// Runs the program with `trap` set on it, and checks how the run ended.
void expect_run_with(perf_trap& trap, const std::string& out, const std::string& err_pattern) {
  const child_result run = run_child({TQE_PROGRAM}, {.tracer = std::ref(trap)});
  if (trap.event >= 0) close(trap.event);
  ASSERT_EQ(trap.failure, "");
  EXPECT_EQ(run.start_error, "");
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, out);
  EXPECT_THAT(run.err, fully_matches(err_pattern));
}

TEST(EntryLinuxX86Test, APerfEventsTrapAtAnyWriteEndsTheRunWithTheLineStateExact) {
  if (emulated()) GTEST_SKIP() << "the emulator's programs cannot be traced";
  // Another process that may trace the program opens a perf event on it with
  // sigtrap. Its trap is no fault of the program's: the run ends at the
  // console's next safe point, as for a sent signal. Once a write has gone
  // out, that is right after it. Before the write begins, the write is
  // called off, then tried again, and its reader takes it.
  const std::vector<std::string> writes = transcript_writes();
  ASSERT_EQ(writes.size(), 85U);
  for (std::size_t n = 1; n <= writes.size(); ++n) {
    SCOPED_TRACE("a trap after write " + std::to_string(n));
    perf_trap trap{.at = perf_trap::after_it, .period = n};
    expect_run_with(trap, out_after(writes, n), unhandled_signal);
    if (HasFailure()) return;
  }
  // The first write's call ran before the event was opened.
  for (std::size_t n = 2; n < writes.size(); ++n) {
    SCOPED_TRACE("a trap at the call of write " + std::to_string(n + 1));
    perf_trap trap{.at = perf_trap::at_the_call, .period = n};
    expect_run_with(trap, out_after(writes, n + 1), unhandled_signal);
    if (HasFailure()) return;
  }
}

TEST(EntryLinuxX86Test, APerfEventsTrapAtEveryWritesCallEndsTheRun) {
  if (emulated()) GTEST_SKIP() << "the emulator's programs cannot be traced";
  // A trap at each attempt of each write: nothing more goes out, the report
  // included, and the run ends all the same, instead of trying for ever.
  perf_trap trap{.at = perf_trap::at_the_call, .period = 1};
  expect_run_with(trap, transcript_writes()[0], "");
}

TEST(EntryLinuxX86Test, AWriteThatTheDeviceAlwaysInterruptsEndsOnceASignalAsksTheRunToEnd) {
  if (emulated()) GTEST_SKIP() << "the emulator's programs cannot be traced";
  // A sandbox makes every write to standard output fail with EINTR, as a
  // device may for ever. The run tries again; once it has been seen to, a
  // fault signal from another process ends it: the write gives up, and the
  // run reports.
  const auto signal_once_it_retries = [](int pid) {
    tracee child(pid);
    __ptrace_syscall_info call{};
    int interrupted = 0;
    while (interrupted < 3 && child.to_next_system_call(call)) {
      if (call.op == PTRACE_SYSCALL_INFO_EXIT && call.exit.rval == -EINTR) ++interrupted;
    }
    if (interrupted < 3) {
      ADD_FAILURE() << "the program's writes were not interrupted";
      child.kill_and_release();
    } else {
      child.signal_and_release(SIGSEGV);
    }
  };
  const sandbox_rule interrupted{SYS_write, sandbox_action::refuse, EINTR, {{0, 1}}};
  expect_ending({nullptr,
                 {.tracer = signal_once_it_retries, .before_exec = {sandbox({interrupted})}},
                 "",
                 unhandled_signal});
}

}  // namespace
