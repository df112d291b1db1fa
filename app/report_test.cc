/*
 * Checks the report's exact bytes, its behaviour when the text outgrows the buffer, and the
 * condition that replaces one escaping finalisation.
 */
#include "app/report.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace entry {
namespace {

TEST(FailureReportTest, FormatsNameAndMessage) {
  EXPECT_EQ(failure_report("PROGRAM_ERROR", "x.cc:3").view(), "\nraised PROGRAM_ERROR : x.cc:3\n");
  EXPECT_EQ(failure_report("OURQUEUE.QUEUEFULL", "").view(), "\nraised OURQUEUE.QUEUEFULL\n");
  EXPECT_EQ(failure_report("STORAGE\r_ERROR", "a\rb\r").view(), "\nraised STORAGE_ERROR : ab\n");
  // The longest message still fits uncut: 8 + 20 + 3 + 200 + 1 = 232 of 400 bytes.
  const std::string longest(failure::condition::max_message, 'm');
  EXPECT_EQ(failure_report("CONSOLE.DEVICE_ERROR", longest).view(),
            "\nraised CONSOLE.DEVICE_ERROR : " + longest + "\n");
}

TEST(FailureReportTest, KeepsItsLineEndWhateverTheLength) {
  // The name alone fills the buffer: 8 bytes of prefix and 391 of name reach 399, the message adds
  // nothing, and the line end makes 400.
  const failure_report report(std::string(1000, 'N'), std::string(1000, 'm'));
  EXPECT_EQ(report.view().back(), '\n');
  EXPECT_LT(report.view().size(), 1000U);
}

TEST(FinalizationFailureTest, StandsInForTheCaughtCondition) {
  const failure::condition with_message = finalization_failure({console::device_error, "console.cc:42"});
  EXPECT_TRUE(with_message.is(failure::program_error));
  EXPECT_EQ(with_message.message(), "console.cc:42");

  // With no message to carry over, the caught condition's name goes into the text.
  const failure::condition without = finalization_failure({console::device_error, ""});
  EXPECT_TRUE(without.is(failure::program_error));
  EXPECT_EQ(without.message(), "exception CONSOLE.DEVICE_ERROR raised during finalization");
}

}  // namespace
}  // namespace entry
