// What another process that may trace the program can do to a run through
// ptrace: stop it at any instruction of the way to a write, or at any system
// call of its set-up, and send a fault signal there. Each ends the run with
// the line state exact and one report.
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <iterator>
#include <string>
#include <thread>

#include "app/platform-posix.h"
#include "app/testing/endings.h"

namespace {

using namespace testing_support;  // NOLINT(google-build-using-namespace): the tests' own vocabulary.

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

}  // namespace
