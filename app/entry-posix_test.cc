// The ways a run can end that only POSIX has: signals sent by another
// process, the process's starting state and its limits.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/platform-posix.h"
#include "app/testing/endings.h"
#include "console/console.h"
#include "console/testing/pipe-posix.h"
#include "console/testing/recording_channel.h"
#include "failure/testing/case_name.h"

namespace {

using namespace testing_support;  // The tests' own vocabulary.

class PosixRefusedWriteTest : public EndingTest {};

TEST_P(PosixRefusedWriteTest, EndsTheRunWithTheReport) { expect_ending(GetParam()); }

std::vector<ending> posix_refused_writes() {
  // The limit falls inside " Queue is empty is TRUE".
  const std::string kept = transcript().substr(0, file_limit);
  return {
      {nullptr, {.stdout_to = output::dev_full}, "", device_error, {}, "dev_full"},
      {nullptr, {.stdout_to = output::pipe_without_reader}, "", device_error, {}, "pipe_without_reader"},
      // Refused inside a line: the close's line end is refused too.
      {nullptr, {.stdout_to = output::file_limited}, kept, refused_line_end, {}, "file_limited"},
  };
}

INSTANTIATE_TEST_SUITE_P(EntryPosix, PosixRefusedWriteTest, ::testing::ValuesIn(posix_refused_writes()),
                         name_of);

class StartingStateTest : public EndingTest {};

TEST_P(StartingStateTest, AHardwareFaultEndsTheRunWhateverTheProcessStartedWith) {
  expect_ending(GetParam());
}

std::vector<ending> starting_states() {
  const std::string overflow = report("STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW");
  const std::string null = report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION");
  std::vector<ending> endings = {
      {"recursion",
       {.before_exec = {stack_limit(rlim_t{1} << 20)}},
       "deep\n",
       overflow,
       {},
       "recursion_in_1_MiB"},
      {"recursion",
       {.before_exec = {stack_limit(rlim_t{64} << 20)}},
       "deep\n",
       overflow,
       {},
       "recursion_in_64_MiB"},
      // Fault signals blocked by the parent are unblocked.
      {"null",
       {.before_exec = {block_fault_signals()}},
       "before the fault\n",
       null,
       {},
       "null_with_faults_blocked"},
  };
  // The readability test needs no descriptor. AddressSanitizer's own fault
  // handling does: it reads the memory map.
  if (!address_sanitizer) endings.push_back({"fault-with-no-descriptor-free", {}, "", null});
  if (const std::optional<ending> divided =
          ending_here({"divide",
                       {.before_exec = {block_fault_signals()}},
                       "",
                       report("CONSTRAINT_ERROR", "EXCEPTION_INT_DIVIDE_BY_ZERO"),
                       {},
                       "divide_with_faults_blocked"})) {
    endings.push_back(*divided);
  }
  return endings;
}

INSTANTIATE_TEST_SUITE_P(EntryPosix, StartingStateTest, ::testing::ValuesIn(starting_states()), name_of);

TEST(ChildRunnerTest, AStepOfTheTestsOwnThatFailsStopsTheChildAndSaysWhy) {
  // A start state that the system refuses, such as a sandbox, must not leave
  // a test watching a child started in another state.
  const child_step refused{"the test's step", [] {
                             errno = EPERM;
                             return false;
                           }};
  const child_result run = run_child({TQE_PROGRAM}, {.before_exec = {block_fault_signals(), refused}});
  EXPECT_TRUE(run.exec_failed);
  EXPECT_EQ(run.start_error, std::string("the test's step failed: ") + std::strerror(EPERM));
  EXPECT_EQ(run.out, "");
}

class SentFaultSignalTest : public ::testing::TestWithParam<platform::fault_signal> {};

TEST_P(SentFaultSignalTest, IsNoFault) {
  // The run sends itself the signal, as another process could: it is noted,
  // and raised once the main procedure is over. The harness runs as a process
  // of its own, not as a fork of this one: under qemu-user 10.0 for 64-bit
  // PowerPC, either byte order, a forked child that has taken a sent signal
  // now and then dies by SIGSEGV inside the emulator after its exit_group(1),
  // its report written whole; a process that the emulator starts afresh does not.
  expect_ending({"kill", {}, "", unhandled_signal, {std::to_string(GetParam().number)}});
}

INSTANTIATE_TEST_SUITE_P(EntryPosix, SentFaultSignalTest, ::testing::ValuesIn(platform::fault_signals),
                         by_name());

TEST(EntryPosixTest, ASignalTheRunSendsItselfAtAnyWriteEndsItWithTheLineStateExact) {
  // At each write of the transcript in turn, through a stand-in for standard
  // output that sends the process a signal before the write, after it, or
  // after sending half of it as a write that a signal cut short: what went
  // out stays, an open line gets its one line end, and the signal is the one
  // report.
  const std::vector<std::string> writes = transcript_writes();
  ASSERT_EQ(writes.size(), 85U);
  std::string before;
  for (std::size_t n = 1; n <= writes.size(); ++n) {
    const std::string& write = writes[n - 1];
    const std::string arguments[] = {
        std::to_string(n),
        std::to_string(platform::fault_signals[n % std::size(platform::fault_signals)].number)};
    struct {
      const char* program;
      std::string out;
    } const cases[] = {
        {"signal-before-write", before + write},
        {"signal-after-write", before + write},
        {"signal-within-write", before + write.substr(0, write.size() / 2)},
    };
    const auto& c = cases[n % std::size(cases)];
    SCOPED_TRACE(std::string(c.program) + " at write " + arguments[0] + " of " +
                 std::to_string(writes.size()));
    const std::string expected = c.out.empty() || c.out.back() == '\n' ? c.out : c.out + "\n";
    expect_ending({c.program, {}, expected, unhandled_signal, {arguments[0], arguments[1]}});
    before += write;
  }
}

// A fault signal that the kernel raises with code `code`: what `name` says.
struct coded_signal {
  const char* name;
  int signal;
  int code;
  bool instructions_own;  // The instruction running raised it: a fault.
  std::string report;
};

class CodedSignalTest : public ::testing::TestWithParam<coded_signal> {};

TEST_P(CodedSignalTest, EndsTheRunAtOnceOnlyWhereTheInstructionRaisedIt) {
  // The signal comes right after a write has gone out, before the console
  // has moved past it. A fault ends the run there: its close sees the line
  // as it was before the write, and ends it if it was open then. Any other
  // signal waits for the console's safe point, after the write, where the
  // line state is exact.
  const coded_signal& c = GetParam();
  // qemu-user 7.2 aborts on such a SIGSEGV or SIGBUS, and 10.0 dies of
  // each, a SIGTRAP's too, as of an internal one.
  if (emulated()) GTEST_SKIP() << "qemu-user takes a fault signal raised with a fault's code for its own";
  const std::vector<std::string> writes = transcript_writes();
  // Write 3 opens a line, write 5 ends it.
  for (const std::size_t n : {3U, 5U}) {
    std::string before;
    for (std::size_t i = 0; i + 1 < n; ++i) before += writes[i];
    const bool was_open = !before.empty() && !before.ends_with('\n');
    std::string out = before + writes[n - 1];
    if (c.instructions_own ? was_open : !out.ends_with('\n')) out += "\n";
    SCOPED_TRACE("after write " + std::to_string(n));
    expect_ending({"signal-after-write",
                   {},
                   out,
                   c.report,
                   {std::to_string(n), std::to_string(c.signal), std::to_string(c.code)}});
  }
}

INSTANTIATE_TEST_SUITE_P(
    EntryPosix, CodedSignalTest,
    ::testing::Values(coded_signal{"perf_event", SIGTRAP, platform::trap_perf, false, unhandled_signal},
                      coded_signal{"memory_failure_elsewhere", SIGBUS, BUS_MCEERR_AO, false,
                                   unhandled_signal},
                      coded_signal{"asynchronous_tag_check", SIGSEGV, SEGV_MTEAERR, false, unhandled_signal},
                      coded_signal{"disrupting_error", SIGSEGV, SEGV_ADIDERR, false, unhandled_signal},
                      // x86's breakpoint and protection fault.
                      coded_signal{"kernel_trap", SIGTRAP, SI_KERNEL, true, unhandled_signal},
                      coded_signal{"kernel_fault", SIGSEGV, SI_KERNEL, true,
                                   report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")},
                      coded_signal{"breakpoint", SIGTRAP, TRAP_BRKPT, true, unhandled_signal},
                      coded_signal{"memory_failure_read", SIGBUS, BUS_MCEERR_AR, true,
                                   report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")}),
    by_name());

// The writes in which the console puts out `line` and its line end.
std::vector<std::string> writes_of_line(const std::string& line) {
  console::recording_channel out;
  console::bind_console(out);
  console::put_line(line);
  return out.writes();
}

// What a pipe of `stalled_capacity` bytes takes of `writes`, made in turn
// and over again, up to the first that finds it full: what a run that makes
// them leaves in a stalled reader's pipe. Where a pipe stops taking text
// depends on the system's page size, so the system itself is asked.
std::string taken_by_a_stalled_pipe(const std::vector<std::string>& writes) {
  const console::pipe_ends pipe(O_CLOEXEC | O_NONBLOCK);
  if (!pipe.made() || pipe.resize(stalled_capacity) != stalled_capacity) return "no pipe";
  std::string taken;
  for (std::size_t n = 0;; ++n) {
    const std::string& write = writes[n % writes.size()];
    const ssize_t written = ::write(pipe.write_end(), write.data(), write.size());
    if (written > 0) taken += write.substr(0, static_cast<std::size_t>(written));
    if (written != static_cast<ssize_t>(write.size())) return taken;
  }
}

TEST(EntryPosixTest, ASignalFromAnotherProcessCutsAWriteToAStalledReaderShort) {
  // The run fills a real pipe that nobody reads and waits in a write, which a
  // signal from this process interrupts: what went out stays. Lines of 16
  // characters, each one write, go out whole or not at all, so the line is
  // closed. A line of 12,288 characters goes out as two writes, and the pipe
  // may fill in the middle of either, with the first in part or whole: the
  // line is then open, and the close's line end, refused as well, is what
  // the report names; or between two lines, and the line is closed.
  const std::string line = " stalled reader\n";
  const std::string flooded = taken_by_a_stalled_pipe(writes_of_line(" stalled reader"));
  ASSERT_EQ(flooded.size() % line.size(), 0U);
  expect_ending(
      {"flood", {.stdout_to = output::stalled, .signal_when_stalled = SIGSEGV}, flooded, unhandled_signal});

  const std::vector<std::string> long_line = writes_of_line(std::string(12287, 'x'));
  ASSERT_EQ(long_line.size(), 2U);
  const std::string taken = taken_by_a_stalled_pipe(long_line);
  ASSERT_FALSE(taken.empty());
  expect_ending({"long-lines",
                 {.stdout_to = output::stalled, .signal_when_stalled = SIGBUS},
                 taken,
                 taken.ends_with('\n') ? unhandled_signal : refused_line_end});
}

// How a run of the harness's flood of lines must end once signals stop it
// on a stalled reader: whole lines only, since the interrupted write took
// nothing, then one whole report.
void expect_flood_stopped(const child_result& run) {
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, fully_matches(unhandled_signal));
  const std::string line = " stalled reader\n";
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.size() % line.size(), 0U);
  for (std::size_t at = 0; at < run.out.size(); at += line.size()) {
    ASSERT_EQ(run.out.compare(at, line.size(), line), 0) << "at " << at;
  }
}

TEST(EntryPosixTest, AStormOfSentSignalsEndsEveryRunWithOneReport) {
  if (emulated())
    GTEST_SKIP() << "qemu-user itself dies of a storm of sent signals, even with a program that blocks them";
  // Signals sent while the handler runs wait for it to return: however many
  // arrive, they never pile up on its stack and overrun what lies below.
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("storm " + std::to_string(round));
    expect_flood_stopped(
        run_child({TQE_HARNESS, "flood"}, {.stdout_to = output::stalled, .storm_senders = 3}));
  }
}

TEST(EntryPosixTest, TheReportIsWrittenWholeOrNotAtAll) {
  // Standard error with no room for the report refuses it whole: no part of
  // it appears, and the status is still 1.
  expect_ending({"raise", {.stderr_to = error_output::nearly_full}, "before\n", ""});
}

TEST(EntryPosixTest, ASignalDuringAReportChangesNothing) {
  expect_ending({"signal-during-report", {}, "before\n", report("PROGRAM_ERROR", "first")});
}

// A run under valgrind's memcheck, a leak an error, and how it must end:
// nothing of the run may be held at its end.
// NOLINTNEXTLINE(bugprone-exception-escape): std::string's implicit members, as ending's.
struct checked_run {
  const char* name;
  std::vector<std::string> argv;
  child_options options;
  int status;
  std::string out;
  std::string err_pattern;
};

class LeakCheckTest : public ::testing::TestWithParam<checked_run> {};

TEST_P(LeakCheckTest, FindsNothingHoweverTheRunEnds) {
  if (std::string(TQE_VALGRIND).empty()) GTEST_SKIP() << "no leak checker in this build";
  const checked_run& r = GetParam();
  std::vector<std::string> argv{TQE_VALGRIND, "--quiet", "--leak-check=full", "--error-exitcode=99"};
  argv.insert(argv.end(), r.argv.begin(), r.argv.end());
  const child_result run = run_child(argv, r.options);
  EXPECT_EQ(run.status, r.status) << run.err;
  EXPECT_EQ(run.out, r.out);
  EXPECT_THAT(run.err, fully_matches(r.err_pattern));
}

// Each way a run can end.
std::vector<checked_run> checked_runs() {
  const std::string raised = report("PROGRAM_ERROR", "went wrong");
  const std::string raised_after_put = report("PROGRAM_ERROR", "after put");
  const std::string divided = report("CONSTRAINT_ERROR", "EXCEPTION_INT_DIVIDE_BY_ZERO");
  const std::string no_memory = report("STORAGE_ERROR", "not enough memory to raise a condition");
  return {
      {"complete", {TQE_PROGRAM}, {}, 0, transcript(), ""},
      {"raise", {TQE_HARNESS, "raise"}, {}, 1, "before\n", raised},
      {"raise_after_put", {TQE_HARNESS, "raise-after-put"}, {}, 1, "open line\n", raised_after_put},
      {"refused_write", {TQE_PROGRAM}, {.stdout_to = output::dev_full}, 1, "", device_error},
      // A division, whose fault memcheck does not take for an error of its own.
      {"divide", {TQE_HARNESS, "divide"}, {}, 1, "", divided},
      {"sent_signal", {TQE_HARNESS, "kill", std::to_string(SIGSEGV)}, {}, 1, "", unhandled_signal},
      {"terminate", {TQE_HARNESS, "terminate"}, {}, 1, "", no_memory},
  };
}

INSTANTIATE_TEST_SUITE_P(EntryPosix, LeakCheckTest, ::testing::ValuesIn(checked_runs()), by_name());

// Whether the C library is later than `major`.`minor`.
bool glibc_later_than(int major, int minor) {
  const char* const version = gnu_get_libc_version();
  const char* const end = version + std::strlen(version);
  int m = 0;
  int n = 0;
  const auto [dot, error] = std::from_chars(version, end, m);
  const bool read =
      error == std::errc{} && dot != end && *dot == '.' && std::from_chars(dot + 1, end, n).ec == std::errc{};
  EXPECT_TRUE(read) << "glibc's version: " << version;
  return std::pair{m, n} > std::pair{major, minor};
}

TEST(EntryPosixTest, TooLittleMemoryEndsTheRunWithStorageError) {
  if (address_sanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under a data limit";
  if (testing_support::emulated()) GTEST_SKIP() << "the emulator itself needs more than these limits";
  // Across data limits from too little for the loader to enough for the whole
  // run, every run ends in one of these ways, with either C++ runtime. Which
  // limit ends which way depends on the loader and on the runtime's own needs:
  // GCC's reserves memory for exceptions as the program starts, LLVM's keeps
  // a little in static storage.
  const std::string whole = transcript();
  const auto any_whole_lines = [&](const std::string& out) {
    return whole.starts_with(out) && (out.empty() || out.ends_with("\n"));
  };
  const auto nothing = [](const std::string& out) { return out.empty(); };
  // The loader gives up before the program starts, with a message of its own
  // and status 127. That of glibc 2.36 always does; that of glibc 2.41 may
  // instead die by SIGSEGV with nothing written, since its set-up of
  // thread-local storage takes memory without checking that it got it.
  const bool loader_may_crash = glibc_later_than(2, 36);
  const auto loader_gave_up = [&](const child_result& run) {
    return (run.status == 127 && !run.err.empty() && !run.err.starts_with("\nraised")) ||
           (loader_may_crash && run.signal == SIGSEGV && run.err.empty());
  };
  struct way_to_end {
    const char* what;
    std::function<bool(const child_result&)> is;
    std::function<bool(const std::string&)> out_fits;
    int seen = 0;
  };
  const auto ended = [](int status, const std::string& err) {
    return [=](const child_result& run) { return run.signal == 0 && run.status == status && run.err == err; };
  };
  way_to_end ways[] = {
      {"the loader gave up", loader_gave_up, nothing},
      {"whole", ended(0, ""), [&](const std::string& out) { return out == whole; }},
      {"no room for the fault handler's stack",
       ended(1, "\nraised STORAGE_ERROR : not enough memory for the fault handler's stack\n"), nothing},
      {"no room for a condition",
       ended(1, "\nraised STORAGE_ERROR : not enough memory to raise a condition\n"), any_whole_lines},
  };
  constexpr std::size_t kib = 1024;
  constexpr std::size_t highest = 512 * kib;
  bool program_started = false;
  for (std::size_t limit = 64 * kib; limit <= highest; limit += 4 * kib) {
    const child_result run = run_child({TQE_PROGRAM}, {.before_exec = {data_limit(limit)}});
    ASSERT_FALSE(run.exec_failed);
    way_to_end* const way =
        std::find_if(std::begin(ways), std::end(ways), [&](const way_to_end& w) { return w.is(run); });
    ASSERT_NE(way, std::end(ways)) << limit << ": status " << run.status << ", signal " << run.signal << ": "
                                   << run.err;
    EXPECT_TRUE(way->out_fits(run.out)) << limit << ", " << way->what << ": " << run.out;
    ++way->seen;
    // Below every limit at which the program starts, and only there.
    const bool by_the_loader = way == std::begin(ways);
    EXPECT_FALSE(by_the_loader && program_started) << limit << ": the loader gave up above a program's start";
    program_started = program_started || !by_the_loader;
    // With standard error a pipe without a reader, a report finds nobody to
    // take it, and the run ends the same way, never by SIGPIPE; the loader's
    // own message may kill it there.
    const child_result unread = run_child(
        {TQE_PROGRAM}, {.stderr_to = error_output::without_reader, .before_exec = {data_limit(limit)}});
    if (by_the_loader) {
      EXPECT_TRUE(unread.signal == SIGPIPE || (loader_may_crash && unread.signal == SIGSEGV))
          << limit << ": status " << unread.status << ", signal " << unread.signal;
    } else {
      EXPECT_EQ(unread.signal, 0) << limit << ", standard error unread";
      EXPECT_EQ(unread.status, run.status) << limit << ", standard error unread";
      EXPECT_EQ(unread.out, run.out) << limit << ", standard error unread";
    }
    if (limit == highest) {
      EXPECT_STREQ(way->what, "whole");
    }
  }
  // Memory runs short somewhere in between, and shows as STORAGE_ERROR.
  EXPECT_GT(ways[2].seen + ways[3].seen, 0);
}

TEST(EntryPosixTest, AConditionIsRaisedWithTheHeapUsedUp) {
  if (address_sanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under a data limit";
  if (testing_support::emulated()) GTEST_SKIP() << "the emulator itself needs the heap";
  // The C++ runtime keeps memory for exceptions in reserve, whichever it is,
  // so the queue's refusals and an escaping condition need no heap.
  expect_ending(
      {"transcript-with-no-heap", {}, transcript(), report("PROGRAM_ERROR", "after the transcript")});
}

}  // namespace
