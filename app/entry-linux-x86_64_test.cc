// A signal that another process sends at any instruction of the way to a
// write, up to its system call, ends a run that waits on a stalled reader:
// the child is stopped at each instruction in turn through ptrace, the
// signal sent, and the child let go.
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <csignal>
#include <cstddef>
#include <string>

#include "app/testing/endings.h"

namespace {

using namespace testing_support;  // NOLINT(google-build-using-namespace): the tests' own vocabulary.

// The steps that the tests stop at: the last ones before the write's system
// call, which take in the console's check for a noted signal and the way
// from it to the call, however the build compiled them.
constexpr std::size_t steps_covered = 200;

// A traced child, stopped.
class tracee {
 public:
  explicit tracee(pid_t pid) : pid_(pid) {}

  // From the stop after its exec to the one where the harness stops itself.
  void run_to_own_stop() {
    (void)ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_EXITKILL);
    resume(PTRACE_CONT);
  }

  // Runs one instruction.
  void step() { resume(PTRACE_SINGLESTEP); }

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
  // Resumes the child without the signal it stopped for, until its next stop.
  void resume(enum __ptrace_request how) {
    int status = 0;
    if (ptrace(how, pid_, nullptr, nullptr) != 0 || waitpid(pid_, &status, 0) != pid_ ||
        !WIFSTOPPED(status)) {
      ADD_FAILURE() << "the traced child did not stop";
    }
  }

  pid_t pid_;
};

// How the harness's stop-then-flood gets from its stop to the system call of
// its first write, which waits: the number of instructions.
std::size_t steps_to_write() {
  std::size_t steps = 0;
  const auto count_steps = [&](int pid) {
    tracee child(pid);
    child.run_to_own_stop();
    for (; !child.at_write_to_standard_output(); ++steps) child.step();
    child.kill_and_release();
  };
  (void)run_child({TQE_HARNESS, "stop-then-flood"}, {.stdout_to = output::full, .tracer = count_steps});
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
      child.run_to_own_stop();
      for (std::size_t step = 0; step < at; ++step) child.step();
      child.signal_and_release(at % 2 == 0 ? SIGSEGV : SIGBUS);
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

}  // namespace
