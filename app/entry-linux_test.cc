// The ways a run ends that only Linux shows: a sandbox (a seccomp filter of
// the test's own) that refuses or traps the program's system calls, and the
// stack limit as the program reads it: known, none, or unreadable. Under
// qemu-user a filter would take the emulator's own system calls, by the build
// machine's numbers, not the program's, and the emulator sets no stack limit
// for a guest: these tests run natively only, and say so under an emulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>  // SIG_BLOCK is POSIX only.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform-posix.h"
#include "app/testing/endings.h"
#include "app/testing/seccomp-linux.h"

namespace {

using namespace testing_support;  // The tests' own vocabulary.

// The system call by which the C library maps memory: mmap2 where a 32-bit
// one maps by pages.
#if defined(SYS_mmap2)
constexpr long map_memory = SYS_mmap2;
#else
constexpr long map_memory = SYS_mmap;
#endif

// What the set-up maps for the fault handler's stack: its guard and the
// stack, without access at first; then the stack's own access.
const std::vector<argument_is> handler_stack_mapping = {{1, 128 * 1024}, {2, PROT_NONE}};
const std::vector<argument_is> handler_stack_access = {{1, 64 * 1024}, {2, PROT_READ | PROT_WRITE}};

// Where the console's write has a routine of its own, the handler knows a
// trapped write for the write's own and refuses it; elsewhere it is a fault.
const bool write_has_a_routine = std::string_view(TQE_WRITE_ROUTINE) != "generic";

// Why a sandbox's test cannot run here, or nothing where it can.
std::string cannot_sandbox() {
  if (emulated()) return "a seccomp filter would take qemu-user's own system calls, not the program's";
  return {};
}

const std::string step_refused = report("PROGRAM_ERROR", R"(platform-posix\.cc:[0-9]+)");

// Whether AddressSanitizer takes `signal` for itself before main: a sandbox
// that refuses or traps that call stops the sanitizer, not the program.
bool taken_by_the_sanitizer(int signal) { return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE; }

class StartUpStepRefusedTest : public EndingTest {};

TEST_P(StartUpStepRefusedTest, EndsTheRunWithItsReport) {
  if (const std::string why = cannot_sandbox(); !why.empty()) GTEST_SKIP() << why;
  expect_ending(GetParam());
}

// Each step of the set-up, refused as a sandbox refuses it, with an error.
ending refused(const char* name, sandbox_rule rule, const std::string& err = step_refused) {
  rule.action = sandbox_action::refuse;
  return {nullptr, {.before_exec = {sandbox({rule})}}, "", err, {}, name};
}

std::vector<ending> refused_steps() {
  const std::string lacking = report("STORAGE_ERROR", "not enough memory for the fault handler's stack");
  const auto handler_of = [](int signal) {
    return sandbox_rule{SYS_rt_sigaction, {}, EPERM, {{0, static_cast<std::uint32_t>(signal)}}};
  };
  std::vector<ending> steps = {
      refused("ignore_SIGPIPE", handler_of(SIGPIPE)),
      refused("ignore_SIGXFSZ", handler_of(SIGXFSZ)),
      // The first unblock is SIGSYS's own.
      refused("release_SIGSYS", {SYS_rt_sigprocmask, {}, EPERM, {{0, SIG_UNBLOCK}}}),
      refused("map_the_handlers_stack", {map_memory, {}, EPERM, handler_stack_mapping}),
      refused("map_the_handlers_stack_lacking_memory", {map_memory, {}, ENOMEM, handler_stack_mapping},
              lacking),
      refused("open_the_handlers_stack", {SYS_mprotect, {}, EPERM, handler_stack_access}),
      refused("open_the_handlers_stack_lacking_memory", {SYS_mprotect, {}, ENOMEM, handler_stack_access},
              lacking),
  };
  for (const platform::fault_signal& s : platform::fault_signals) {
    if (address_sanitizer && taken_by_the_sanitizer(s.number)) continue;
    steps.push_back(refused("", handler_of(s.number)));
    steps.back().name = std::string("handle_") + s.name;
  }
  // AddressSanitizer sets up an alternate stack of its own before main, and
  // its leak check blocks signals at the end.
  if (address_sanitizer) return steps;
  steps.push_back(refused("use_the_handlers_stack", {SYS_sigaltstack, {}, EPERM}));
  steps.push_back(refused("hold_the_fault_signals", {SYS_rt_sigprocmask, {}, EPERM, {{0, SIG_BLOCK}}}));
  // Refused before writes fail with an error code, the first step is still
  // reported as such: with nobody to read it, the run ends with status 1,
  // never by SIGPIPE.
  ending unread = refused("hold_the_fault_signals_with_standard_error_unread",
                          {SYS_rt_sigprocmask, {}, EPERM, {{0, SIG_BLOCK}}}, "");
  unread.options.stderr_to = error_output::without_reader;
  steps.push_back(unread);
  return steps;
}

INSTANTIATE_TEST_SUITE_P(EntryLinux, StartUpStepRefusedTest, ::testing::ValuesIn(refused_steps()), name_of);

class SandboxTrapTest : public EndingTest {};

TEST_P(SandboxTrapTest, EndsTheRunWithTheReportWhereStandardErrorTakesIt) {
  if (const std::string why = cannot_sandbox(); !why.empty()) GTEST_SKIP() << why;
  expect_ending(GetParam());
}

ending trapped(const char* program, std::vector<sandbox_rule> rules, const std::string& out,
               const std::string& err, const char* name) {
  for (sandbox_rule& r : rules) r.action = sandbox_action::trap;
  return {program, {.before_exec = {sandbox(rules)}}, out, err, {}, name};
}

std::vector<ending> trapped_calls() {
  const sandbox_rule standard_output_writes{SYS_write, {}, 0, {{0, 1}}};
  // The console writes a lone line end only to end a line: new_line's, and
  // the close's after a fault.
  const sandbox_rule line_ends{SYS_write, {}, 0, {{0, 1}, {2, 1}}};
  const sandbox_rule standard_error_writes{SYS_write, {}, 0, {{0, 2}}};
  // The run's writes up to the first lone line end, which ends the fourth.
  const std::vector<std::string> writes = transcript_writes();
  std::string before_first_line_end;
  for (std::size_t n = 0; n < 4; ++n) before_first_line_end += writes[n];
  // Where the write has a routine, a trapped write is a refused one, and the
  // close's trapped line end then the one that the report names. Elsewhere a
  // trapped write is a fault like any trapped call; should the close's line
  // end be trapped in turn, the run ends at once, without a report.
  const std::string refused_write = write_has_a_routine ? device_error : unhandled_signal;
  const std::string refused_close = write_has_a_routine ? refused_line_end : "";
  std::vector<ending> calls = {
      trapped(nullptr, {standard_output_writes}, "", refused_write, "every_write_to_standard_output"),
      trapped(nullptr, {line_ends}, before_first_line_end, refused_close, "line_ends"),
      // A fault while a line is open: its ending's line end is trapped.
      trapped("null", {line_ends}, "before the fault", refused_close, "line_ends_after_a_fault"),
      // Nowhere to write the report: status 1 all the same.
      trapped("raise", {standard_error_writes}, "before\n", "", "the_report"),
      trapped("null", {standard_error_writes}, "before the fault\n", "", "the_report_after_a_fault"),
  };
  // Once SIGSYS's handler is in place, the set-up's steps that a sandbox
  // traps end the run as faults, before anything is written.
  const auto handler_of = [](int signal) {
    return sandbox_rule{SYS_rt_sigaction, {}, 0, {{0, static_cast<std::uint32_t>(signal)}}};
  };
  calls.push_back(trapped(nullptr, {handler_of(SIGPIPE)}, "", unhandled_signal, "ignore_SIGPIPE"));
  calls.push_back(trapped(nullptr, {handler_of(SIGXFSZ)}, "", unhandled_signal, "ignore_SIGXFSZ"));
  calls.push_back(trapped(nullptr, {{map_memory, {}, 0, handler_stack_mapping}}, "", unhandled_signal,
                          "map_the_handlers_stack"));
  calls.push_back(trapped(nullptr, {{SYS_mprotect, {}, 0, handler_stack_access}}, "", unhandled_signal,
                          "open_the_handlers_stack"));
  // Calls that AddressSanitizer makes itself before main.
  if (address_sanitizer) return calls;
  calls.push_back(trapped(nullptr, {{SYS_sigaltstack}}, "", unhandled_signal, "use_the_handlers_stack"));
  calls.push_back(trapped(nullptr, {handler_of(SIGSEGV)}, "", unhandled_signal, "handle_SIGSEGV"));
  return calls;
}

INSTANTIATE_TEST_SUITE_P(EntryLinux, SandboxTrapTest, ::testing::ValuesIn(trapped_calls()), name_of);

TEST(EntryLinuxTest, ACompleteRunThatASandboxKeepsFromStandardErrorIsComplete) {
  if (const std::string why = cannot_sandbox(); !why.empty()) GTEST_SKIP() << why;
  for (const sandbox_action action : {sandbox_action::trap, sandbox_action::refuse}) {
    const child_result run =
        run_child({TQE_PROGRAM}, {.before_exec = {sandbox({{SYS_write, action, EPERM, {{0, 2}}}})}});
    EXPECT_EQ(run.start_error, "");
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, transcript());
  }
}

constexpr rlim_t mib = rlim_t{1} << 20;

class StackLimitTest : public EndingTest {};

TEST_P(StackLimitTest, TellsAnOverflowFromABadAccess) {
  // A child that a test starts under qemu-user sets its limits through the
  // emulator, which answers a guest's setrlimit of the stack limit with
  // success and sets nothing.
  if (emulated()) GTEST_SKIP() << "qemu-user sets no stack limit that a guest asks for";
  expect_ending(GetParam());
}

// A fault some MiB below the frames, with the stack limit that `steps` set:
// an overflow where it lies within the stack's room, which the limit gives
// where it is known, and 256 MiB otherwise; a bad access elsewhere.
std::vector<ending> limits() {
  const std::string overflow = report("STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW");
  const std::string bad_access = report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION");
  const child_step limited = stack_limit(16 * mib);
  const child_step unlimited = stack_limit(RLIM_INFINITY);
  const child_step unreadable = sandbox({{SYS_prlimit64, sandbox_action::refuse, EPERM}});
  const auto at = [](std::vector<child_step> steps, const char* mib_below, const std::string& err,
                     const char* name) {
    return ending{"fault-below-frames", {.before_exec = std::move(steps)}, "", err, {mib_below}, name};
  };
  std::vector<ending> cases = {
      at({limited}, "12", overflow, "within_a_known_limit"),
      at({limited}, "32", bad_access, "beyond_a_known_limit"),
      at({unlimited}, "32", overflow, "unlimited_within_256_MiB"),
  };
  // AddressSanitizer reads the limit itself, and gives up where it cannot;
  // and with none, it warns of a stack as large as the one that a fault
  // beyond 256 MiB makes.
  if (address_sanitizer) return cases;
  cases.push_back(at({unlimited}, "320", bad_access, "unlimited_beyond_256_MiB"));
  cases.push_back(at({limited, unreadable}, "32", overflow, "unreadable_within_256_MiB"));
  cases.push_back(at({limited, unreadable}, "320", bad_access, "unreadable_beyond_256_MiB"));
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EntryLinux, StackLimitTest, ::testing::ValuesIn(limits()), name_of);

}  // namespace
