#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/testing/child_process.h"

namespace {

using testing_support::output;
using testing_support::run_child;

std::string transcript() {
  const std::ifstream in(TQE_TRANSCRIPT, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// How one run must end: standard output exactly, standard error matching a
// pattern, status 1 within a second.
struct ending {
  const char* program;  // Harness procedure, or nullptr for the shipped program.
  output stdout_to;
  std::string out;
  std::string err_pattern;
};

const std::string location = R"([a-z_]+\.cc:[0-9]+)";
const std::string device_error = R"(\nraised CONSOLE\.DEVICE_ERROR : console\.cc:[0-9]+\n)";
const std::string refused_line_end = R"(\nraised PROGRAM_ERROR : console\.cc:[0-9]+\n)";

std::string report(const std::string& name, const std::string& message_pattern) {
  return "\\nraised " + name + (message_pattern.empty() ? "" : " : " + message_pattern) + "\\n";
}

void expect_ending(const ending& e) {
  std::vector<std::string> argv{e.program != nullptr ? TQE_HARNESS : TQE_PROGRAM};
  if (e.program != nullptr) argv.emplace_back(e.program);
  const auto started = std::chrono::steady_clock::now();
  const auto run = run_child(argv, e.stdout_to);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  const std::string name = e.program != nullptr ? e.program : "the program";
  EXPECT_FALSE(run.timed_out) << name;
  EXPECT_EQ(run.signal, 0) << name;
  EXPECT_EQ(run.status, 1) << name;
  EXPECT_EQ(run.out, e.out) << name;
  EXPECT_TRUE(std::regex_match(run.err, std::regex(e.err_pattern))) << name << ": " << run.err;
  EXPECT_LT(took.count(), 1.0) << name;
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
      {"raise", output::captured, "before\n", report("PROGRAM_ERROR", "went wrong")},
      {"raise-empty", output::captured, "", report("CONSTRAINT_ERROR", "")},
      {"raise-long", output::captured, "",
       report("PROGRAM_ERROR", std::string(150, 'a') + std::string(50, 'b'))},
      {"raise-cr", output::captured, "", report("PROGRAM_ERROR", "carriagereturn")},
      {"raise-after-put", output::captured, "open line\n", report("PROGRAM_ERROR", "after put")},
      {"index-check", output::captured, "",
       report("CONSTRAINT_ERROR", R"(ourqueue\.cc:[0-9]+ index check failed)")},
      {"bad-alloc", output::captured, "", report("STORAGE_ERROR", "std::bad_alloc")},
      {"std-exception", output::captured, "", report("PROGRAM_ERROR", "plain C\\+\\+ failure")},
      {"unknown-exception", output::captured, "", report("PROGRAM_ERROR", "")},
  };
  for (const ending& e : endings) expect_ending(e);
}

TEST(EntryTest, TheOpenLineEndsOnStandardOutputBeforeTheReport) {
  expect_ending(
      {"raise-after-put", output::merged, "", "open line\\n" + report("PROGRAM_ERROR", "after put")});
}

TEST(EntryTest, ARefusedWriteEndsTheRunWithTheReport) {
  const std::string kept = transcript().substr(0, testing_support::file_limit);
  const ending endings[] = {
      // Refused at the start of a line: the close has nothing to end.
      {nullptr, output::dev_full, "", device_error},
      {nullptr, output::closed, "", device_error},
      {nullptr, output::pipe_without_reader, "", device_error},
      {"refuse-at-line-start", output::captured, "whole\n", device_error},
      // Refused inside a line: the close's line end is refused too.
      {nullptr, output::file_limited, kept, refused_line_end},
      {"refuse-inside-line", output::captured, "open", refused_line_end},
  };
  ASSERT_EQ(kept.back(), 'U');  // The limit falls inside " Queue is empty is TRUE".
  for (const ending& e : endings) expect_ending(e);
}

TEST(EntryTest, AHardwareFaultEndsTheRunLikeAnEscapingCondition) {
  const ending endings[] = {
    {"null", output::captured, "before the fault\n", report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")},
    {"odd-address", output::captured, "", report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")},
    {"guarded-page", output::captured, "",
     report("STORAGE_ERROR", R"(stack overflow \(or erroneous memory access\))")},
    {"recursion", output::captured, "deep\n", report("STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW")},
#if defined(__x86_64__)
    // Elsewhere an integer division by zero need not trap at all.
    {"divide", output::captured, "", report("CONSTRAINT_ERROR", "EXCEPTION_INT_DIVIDE_BY_ZERO")},
    {"trap", output::captured, "", report("PROGRAM_ERROR", "unhandled signal")},
#endif
  };
  for (const ending& e : endings) expect_ending(e);
}

TEST(EntryTest, AFaultSignalSentByAProcessIsNoFault) {
  for (const char* program : {"kill-SIGSEGV", "kill-SIGBUS", "kill-SIGFPE", "kill-SIGILL"}) {
    expect_ending({program, output::captured, "", report("PROGRAM_ERROR", "unhandled signal")});
  }
}

}  // namespace
