// How a run ends on every platform: whole, or with the report of what
// escaped, after the output so far.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/testing/endings.h"

namespace {

using namespace testing_support;  // The tests' own vocabulary.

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

class EscapingConditionTest : public EndingTest {};

TEST_P(EscapingConditionTest, IsReportedAfterTheOutputSoFar) { expect_ending(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Entry, EscapingConditionTest,
    ::testing::Values(
        ending{"raise", {}, "before\n", report("PROGRAM_ERROR", "went wrong")},
        ending{"raise-empty", {}, "", report("CONSTRAINT_ERROR", "")},
        ending{"raise-long", {}, "", report("PROGRAM_ERROR", std::string(150, 'a') + std::string(50, 'b'))},
        ending{"raise-cr", {}, "", report("PROGRAM_ERROR", "carriagereturn")},
        ending{"raise-after-put", {}, "open line\n", report("PROGRAM_ERROR", "after put")},
        ending{
            "index-check", {}, "", report("CONSTRAINT_ERROR", R"(ourqueue\.cc:[0-9]+ index check failed)")},
        ending{"bad-alloc", {}, "", report("STORAGE_ERROR", "std::bad_alloc")},
        ending{"std-exception", {}, "", report("PROGRAM_ERROR", "plain C\\+\\+ failure")},
        ending{"unknown-exception", {}, "", report("PROGRAM_ERROR", "")},
        // The open line ends on standard output before the report.
        ending{"raise-after-put",
               {.stdout_to = output::merged},
               "",
               "open line\\n" + report("PROGRAM_ERROR", "after put"),
               {},
               "raise_after_put_merged"}),
    name_of);

class RefusedWriteTest : public EndingTest {};

TEST_P(RefusedWriteTest, EndsTheRunWithTheReport) { expect_ending(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Entry, RefusedWriteTest,
    ::testing::Values(
        // Refused at the start of a line: the close has nothing to end.
        ending{nullptr, {.stdout_to = output::closed}, "", device_error, {}, "closed"},
        ending{nullptr, {.stdout_to = output::read_only}, "", device_error, {}, "read_only"},
        ending{"refuse-at-line-start", {}, "whole\n", device_error},
        // Refused inside a line: the close's line end is refused too.
        ending{"refuse-inside-line", {}, "open", refused_line_end},
        ending{"refuse-at-close", {}, "open", refused_line_end}),
    name_of);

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

class HardwareFaultTest : public EndingTest {};

TEST_P(HardwareFaultTest, EndsTheRunLikeAnEscapingCondition) { expect_ending(GetParam()); }

// Each fault that the harness provokes, and how it ends on most machines.
std::vector<ending> usual_hardware_faults() {
  const std::string first_report = "\nraised PROGRAM_ERROR : first\n";
  return {
      {"null", {}, "before the fault\n", report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")},
      {"odd-address", {}, "", report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")},
      {"guarded-page", {}, "", report("STORAGE_ERROR", R"(stack overflow \(or erroneous memory access\))")},
      {"recursion", {}, "deep\n", report("STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW")},
      // The fault path closes like any failure: the refused line end is reported.
      {"fault-after-refused-line-end", {}, "open", refused_line_end},
      {"divide", {}, "", report("CONSTRAINT_ERROR", "EXCEPTION_INT_DIVIDE_BY_ZERO")},
      // Whatever signal a trap or a breakpoint raises, it is no fault of the
      // table.
      {"trap", {}, "", unhandled_signal},
      {"breakpoint", {}, "before the breakpoint\n", unhandled_signal},
      // A fault during the report ends the process at once, with no second
      // report: half of the first is all there is.
      {"fault-during-report", {}, "before\n", first_report.substr(0, first_report.size() / 2)},
  };
}

// The faults that happen on this machine, each with the report that it gives
// here; the others are EntryTest.AFaultThatThisMachineDoesNotHaveEndsNothing's.
std::vector<ending> hardware_faults() {
  std::vector<ending> faults;
  for (const ending& fault : usual_hardware_faults()) {
    if (const std::optional<ending> here = ending_here(fault)) faults.push_back(*here);
  }
  return faults;
}

INSTANTIATE_TEST_SUITE_P(Entry, HardwareFaultTest, ::testing::ValuesIn(hardware_faults()), name_of);

TEST(EntryTest, AFaultThatThisMachineDoesNotHaveEndsNothing) {
  // Such as an integer division by zero, where the machine gives a result
  // instead of a trap: the run goes on and ends normally.
  std::size_t absent = 0;
  for (const ending& fault : usual_hardware_faults()) {
    if (ending_here(fault)) continue;
    ++absent;
    const child_result run = run_ending(fault);
    EXPECT_EQ(run.status, 0) << fault.program;
    EXPECT_EQ(run.err, "") << fault.program;
  }
  if (absent == 0) GTEST_SKIP() << "this machine has every fault that the harness provokes";
}

}  // namespace
