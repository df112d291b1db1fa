#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/testing/child_process.h"
#include "console/console.h"
#include "console/testing/recording_channel.h"
#include "driver/testqueueexceptions.h"

namespace {

using testing_support::child_options;
using testing_support::child_result;
using testing_support::output;
using testing_support::run_child;

std::string transcript() {
  const std::ifstream in(TQE_TRANSCRIPT, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The transcript's writes, one by one, as the console makes them.
std::vector<std::string> transcript_writes() {
  console::recording_channel out;
  console::bind_console(out);
  testqueueexceptions();
  console::close_all_files();
  return out.writes();
}

// How one run must end: standard output exactly, standard error matching a
// pattern, status 1 within a second.
struct ending {
  const char* program;  // Harness procedure, or nullptr for the shipped program.
  child_options options;
  std::string out;
  std::string err_pattern;
  std::vector<std::string> arguments = {};
};

const std::string device_error = R"(\nraised CONSOLE\.DEVICE_ERROR : console\.cc:[0-9]+\n)";
const std::string refused_line_end = R"(\nraised PROGRAM_ERROR : console\.cc:[0-9]+\n)";

std::string report(const std::string& name, const std::string& message_pattern) {
  return "\\nraised " + name + (message_pattern.empty() ? "" : " : " + message_pattern) + "\\n";
}

const std::string unhandled_signal = report("PROGRAM_ERROR", "unhandled signal");

child_result run_ending(const ending& e) {
  std::vector<std::string> argv{e.program != nullptr ? TQE_HARNESS : TQE_PROGRAM};
  if (e.program != nullptr) argv.emplace_back(e.program);
  argv.insert(argv.end(), e.arguments.begin(), e.arguments.end());
  return run_child(argv, e.options);
}

void expect_ending(const ending& e) {
  const auto started = std::chrono::steady_clock::now();
  const child_result run = run_ending(e);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::string name = e.program != nullptr ? e.program : "the program";
  for (const std::string& a : e.arguments) name += " " + a;
  EXPECT_FALSE(run.timed_out) << name;
  EXPECT_EQ(run.signal, 0) << name;
  EXPECT_EQ(run.status, 1) << name;
  EXPECT_EQ(run.out, e.out) << name;
  EXPECT_TRUE(std::regex_match(run.err, std::regex(e.err_pattern))) << name << ": " << run.err;
  EXPECT_LT(took.count(), testing_support::emulated() ? 10.0 : 1.0) << name;
}

// The location that a report names: "console.cc:123".
std::string location_in(const std::string& err) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(err, m, std::regex("console\\.cc:[0-9]+"))) << err;
  return m.empty() ? "" : m.str();
}

TEST(EntryTest, ACompleteRunWritesTheWholeTranscriptAndEndsWithStatusZero) {
  const std::string expected = transcript();
  ASSERT_EQ(expected.size(), 1733U);
  for (const auto& argv : {std::vector<std::string>{TQE_PROGRAM},
                           std::vector<std::string>{TQE_PROGRAM, "--help", "-x", "extra words"}}) {
    const auto run = run_child(argv);
    EXPECT_EQ(run.out, expected) << argv.size();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

TEST(EntryTest, AnEscapingConditionIsReportedAfterTheOutputSoFar) {
  const ending endings[] = {
      {"raise", {}, "before\n", report("PROGRAM_ERROR", "went wrong")},
      {"raise-empty", {}, "", report("CONSTRAINT_ERROR", "")},
      {"raise-long", {}, "", report("PROGRAM_ERROR", std::string(150, 'a') + std::string(50, 'b'))},
      {"raise-cr", {}, "", report("PROGRAM_ERROR", "carriagereturn")},
      {"raise-after-put", {}, "open line\n", report("PROGRAM_ERROR", "after put")},
      {"index-check", {}, "", report("CONSTRAINT_ERROR", R"(ourqueue\.cc:[0-9]+ index check failed)")},
      {"bad-alloc", {}, "", report("STORAGE_ERROR", "std::bad_alloc")},
      {"std-exception", {}, "", report("PROGRAM_ERROR", "plain C\\+\\+ failure")},
      {"unknown-exception", {}, "", report("PROGRAM_ERROR", "")},
  };
  for (const ending& e : endings) expect_ending(e);
}

TEST(EntryTest, TheOpenLineEndsOnStandardOutputBeforeTheReport) {
  expect_ending({"raise-after-put",
                 {.stdout_to = output::merged},
                 "",
                 "open line\\n" + report("PROGRAM_ERROR", "after put")});
}

TEST(EntryTest, ARefusedWriteEndsTheRunWithTheReport) {
  const std::string kept = transcript().substr(0, testing_support::file_limit);
  const ending endings[] = {
      // Refused at the start of a line: the close has nothing to end.
      {nullptr, {.stdout_to = output::dev_full}, "", device_error},
      {nullptr, {.stdout_to = output::closed}, "", device_error},
      {nullptr, {.stdout_to = output::pipe_without_reader}, "", device_error},
      {"refuse-at-line-start", {}, "whole\n", device_error},
      // Refused inside a line: the close's line end is refused too.
      {nullptr, {.stdout_to = output::file_limited}, kept, refused_line_end},
      {"refuse-inside-line", {}, "open", refused_line_end},
      {"refuse-at-close", {}, "open", refused_line_end},
  };
  ASSERT_EQ(kept.back(), 'U');  // The limit falls inside " Queue is empty is TRUE".
  for (const ending& e : endings) expect_ending(e);
}

TEST(EntryTest, ARefusedCloseIsReportedAtItsOwnLineEnd) {
  // The close's line end is the one refused write of a run that ends normally;
  // whatever was refused before it, the report names that line end.
  const std::string line_end = location_in(run_ending({"refuse-at-close", {}, "", ""}).err);
  const std::string first_refused = location_in(run_ending({"refuse-at-line-start", {}, "", ""}).err);
  EXPECT_NE(line_end, first_refused);
  for (const char* program : {"refuse-inside-line", "fault-after-refused-line-end"}) {
    EXPECT_EQ(location_in(run_ending({program, {}, "", ""}).err), line_end) << program;
  }
}

TEST(EntryTest, AHardwareFaultEndsTheRunLikeAnEscapingCondition) {
  const ending endings[] = {
    {"null", {}, "before the fault\n", report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")},
    {"odd-address", {}, "", report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")},
    {"guarded-page", {}, "", report("STORAGE_ERROR", R"(stack overflow \(or erroneous memory access\))")},
    {"recursion", {}, "deep\n", report("STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW")},
    {"recursion",
     {.stack_limit = std::size_t{1} << 20},
     "deep\n",
     report("STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW")},
    {"recursion",
     {.stack_limit = std::size_t{64} << 20},
     "deep\n",
     report("STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW")},
#if !defined(__SANITIZE_ADDRESS__)
    // The readability test needs no descriptor. AddressSanitizer's own fault
    // handling does: it reads the memory map.
    {"fault-with-no-descriptor-free", {}, "", report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")},
#endif
    // Fault signals blocked by the parent are unblocked.
    {"null",
     {.block_fault_signals = true},
     "before the fault\n",
     report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")},
    // The fault path closes like any failure: the refused line end is reported.
    {"fault-after-refused-line-end", {}, "open", refused_line_end},
    // Whatever signal a trap or a breakpoint raises, it is no fault of the table.
    {"trap", {}, "", unhandled_signal},
    {"breakpoint", {}, "", unhandled_signal},
  };
  for (const ending& e : endings) expect_ending(e);
}

// Whether an integer division by zero traps: 64-bit ARM and RISC-V give a
// result instead, and the run goes on.
#if defined(__aarch64__) || defined(__riscv)
constexpr bool division_traps = false;
#else
constexpr bool division_traps = true;
#endif

TEST(EntryTest, AnIntegerDivisionByZeroIsReportedWhereItTraps) {
  if (!division_traps) {
    const child_result run = run_child({TQE_HARNESS, "divide"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    return;
  }
  const std::string divide_by_zero = report("CONSTRAINT_ERROR", "EXCEPTION_INT_DIVIDE_BY_ZERO");
  expect_ending({"divide", {}, "", divide_by_zero});
  expect_ending({"divide", {.block_fault_signals = true}, "", divide_by_zero});
}

TEST(EntryTest, AFaultSignalSentByAProcessIsNoFault) {
  for (const char* program : {"kill-SIGSEGV", "kill-SIGBUS", "kill-SIGFPE", "kill-SIGILL", "kill-SIGTRAP"}) {
    expect_ending({program, {}, "", unhandled_signal});
  }
}

TEST(EntryTest, ASignalSentAtAnyWriteEndsTheRunWithTheLineStateExact) {
  // At each write of the transcript in turn, before it, after it, or in its
  // middle (half of it out): what went out stays, an open line gets its one
  // line end, and the signal is the one report.
  const std::vector<std::string> writes = transcript_writes();
  ASSERT_EQ(writes.size(), 85U);
  const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
  std::string before;
  for (std::size_t n = 1; n <= writes.size(); ++n) {
    const std::string& write = writes[n - 1];
    const std::string arguments[] = {std::to_string(n), std::to_string(signals[n % std::size(signals)])};
    struct {
      const char* program;
      std::string out;
    } const cases[] = {
        {"signal-before-write", before + write},
        {"signal-after-write", before + write},
        {"signal-within-write", before + write.substr(0, write.size() / 2)},
    };
    const auto& c = cases[n % std::size(cases)];
    const std::string expected = c.out.empty() || c.out.back() == '\n' ? c.out : c.out + "\n";
    expect_ending({c.program, {}, expected, unhandled_signal, {arguments[0], arguments[1]}});
    before += write;
  }
}

TEST(EntryTest, ASignalEndsARunThatWaitsOnAStalledReader) {
  const child_result run =
      run_child({TQE_HARNESS, "flood"}, {.stdout_to = output::stalled, .signal_when_stalled = SIGSEGV});
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(std::regex_match(run.err, std::regex(unhandled_signal))) << run.err;
  // Whole lines only: the interrupted write took nothing.
  const std::string line = " stalled reader\n";
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.size() % line.size(), 0U);
  for (std::size_t at = 0; at < run.out.size(); at += line.size()) {
    ASSERT_EQ(run.out.compare(at, line.size(), line), 0) << "at " << at;
  }
}

TEST(EntryTest, TheReportIsWrittenWholeOrNotAtAll) {
  // Standard error with no room for the report refuses it whole: no part of
  // it appears, and the status is still 1.
  expect_ending({"raise", {.stderr_nearly_full = true}, "before\n", ""});
}

TEST(EntryTest, NothingInterruptsAReportOnceBegun) {
  // A signal during the report is noted and changes nothing; a fault during
  // it ends the process at once, with no second report.
  expect_ending({"signal-during-report", {}, "before\n", report("PROGRAM_ERROR", "first")});
  const std::string whole = "\nraised PROGRAM_ERROR : first\n";
  expect_ending({"fault-during-report", {}, "before\n", whole.substr(0, whole.size() / 2)});
}

TEST(EntryTest, NoMemoryForAConditionEndsTheRunWithStorageError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under a data limit";
#endif
  if (testing_support::emulated()) GTEST_SKIP() << "the emulator itself needs more than these limits";
  // The limit that leaves too little for the first refusal of the queue
  // depends on the machine's loader; across a range of limits, every run ends
  // whole, or with the report, or before the program starts at all.
  const std::string whole = transcript();
  int reported = 0;
  constexpr std::size_t kib = 1024;
  for (std::size_t limit = 160 * kib; limit <= 320 * kib; limit += 8 * kib) {
    const child_result run = run_child({TQE_PROGRAM}, {.data_limit = limit});
    EXPECT_EQ(run.signal, 0) << limit;
    if (run.status == 0) {
      EXPECT_EQ(run.out, whole) << limit;
    } else if (run.status == 1) {
      ++reported;
      EXPECT_EQ(run.err, "\nraised STORAGE_ERROR : not enough memory to raise a condition\n") << limit;
      EXPECT_TRUE(whole.starts_with(run.out) && run.out.ends_with("\n")) << limit << run.out;
    } else {
      EXPECT_EQ(run.out, "") << limit;  // The loader gave up before the program started.
    }
  }
  EXPECT_GT(reported, 0);
}

}  // namespace
