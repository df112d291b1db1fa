// The ways a run can end that only Windows has: text-mode output, and faults
// that only its exception codes tell apart.
#include <gtest/gtest.h>

#include <string>

#include "app/testing/endings.h"

namespace {

using namespace testing_support;  // The tests' own vocabulary.

TEST(EntryWindowsTest, TextModeWritesEachLineEndAsCarriageReturnAndLineFeed) {
  std::string expected;
  for (const char c : transcript()) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_EQ(expected.size(), 1780U);
  const child_result run = run_child({TQE_PROGRAM}, {.raw = true});
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  const child_result failed = run_child({TQE_HARNESS, "raise-after-put"}, {.raw = true});
  EXPECT_EQ(failed.out, "open line\r\n");
  EXPECT_EQ(failed.err, "\r\nraised PROGRAM_ERROR : after put\r\n");
}

TEST(EntryWindowsTest, TheReportIsWrittenWithTheFloatingPointControlAsAtStart) {
  // The faulting code set rounding toward zero, for the x87 unit and for SSE.
  expect_ending({"fault-with-float-control-changed",
                 {},
                 "",
                 "float control as at start\n" + report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")});
}

class FaultCodeTest : public EndingTest {};

TEST_P(FaultCodeTest, EndsTheRunWithItsReport) { expect_ending(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    EntryWindows, FaultCodeTest,
    ::testing::Values(
        ending{"privileged-instruction", {}, "", report("PROGRAM_ERROR", "EXCEPTION_PRIV_INSTRUCTION")},
        ending{"float-divide-by-zero", {}, "", report("CONSTRAINT_ERROR", "EXCEPTION_FLT_DIVIDE_BY_ZERO")},
        ending{"own-exception-code", {}, "", unhandled_signal}),
    name_of);

}  // namespace
