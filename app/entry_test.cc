// How a run ends on every platform: whole, or with the report of what
// escaped, after the output so far.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/testing/endings.h"

namespace {

using namespace testing_support;  // NOLINT(google-build-using-namespace): the tests' own vocabulary.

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
  const ending endings[] = {
      // Refused at the start of a line: the close has nothing to end.
      {nullptr, {.stdout_to = output::closed}, "", device_error},
      {nullptr, {.stdout_to = output::read_only}, "", device_error},
      {"refuse-at-line-start", {}, "whole\n", device_error},
      // Refused inside a line: the close's line end is refused too.
      {"refuse-inside-line", {}, "open", refused_line_end},
      {"refuse-at-close", {}, "open", refused_line_end},
  };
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
      {"odd-address", {}, "", odd_address_report()},
      {"guarded-page", {}, "", report("STORAGE_ERROR", R"(stack overflow \(or erroneous memory access\))")},
      {"recursion", {}, "deep\n", report("STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW")},
      // The fault path closes like any failure: the refused line end is reported.
      {"fault-after-refused-line-end", {}, "open", refused_line_end},
      // Whatever signal a trap or a breakpoint raises, it is no fault of the
      // table; but an emulator may carry a trap out as something else.
      {"trap", {}, "", trap_report()},
      {"breakpoint", {}, "", unhandled_signal},
  };
  for (const ending& e : endings) expect_ending(e);
}

TEST(EntryTest, AnIntegerDivisionByZeroIsReportedWhereItTraps) {
  if (!division_traps) {
    const child_result run = run_child({TQE_HARNESS, "divide"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    return;
  }
  expect_ending({"divide", {}, "", division_by_zero_report()});
}

TEST(EntryTest, AFaultDuringAReportEndsTheProcessWithNoSecondReport) {
  // A fault during the report ends the process at once, with no second report.
  const std::string whole = "\nraised PROGRAM_ERROR : first\n";
  expect_ending({"fault-during-report", {}, "before\n", whole.substr(0, whole.size() / 2)});
}

}  // namespace
