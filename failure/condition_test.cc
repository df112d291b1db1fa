#include "failure/condition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "failure/testing/raises.h"

namespace failure {
namespace {

TEST(ConditionTest, KeepsItsIdentityAndMessage) {
  const condition c(constraint_error, "why");
  EXPECT_TRUE(c.is(constraint_error));
  EXPECT_FALSE(c.is(program_error));
  EXPECT_STREQ(c.id().full_name(), "CONSTRAINT_ERROR");
  EXPECT_EQ(c.message(), "why");
}

TEST(ConditionTest, CutsAMessageAt200Characters) {
  const std::string long_text = std::string(200, 'a') + "bcd";
  EXPECT_EQ(condition(program_error, long_text).message(), std::string(200, 'a'));
  EXPECT_EQ(condition(program_error, std::string(200, 'z')).message().size(), 200U);
  EXPECT_EQ(condition(program_error, "").message(), "");
  // The first piece leaves room for 50 of the 100 b's, and the empty piece takes none.
  EXPECT_EQ(condition(program_error, {std::string(150, 'a'), "", std::string(100, 'b')}).message(),
            std::string(150, 'a') + std::string(50, 'b'));
}

// "condition_test.cc:" and `line`, then `note` after a blank where there is one.
std::string location(int line, const std::string& note = "") {
  return "condition_test.cc:" + std::to_string(line) + (note.empty() ? "" : " " + note);
}

TEST(ConditionTest, RaiseAtCarriesFileNameAndLineOfTheRaise) {
  const auto raise_here = [] { raise_at(storage_error); };
  EXPECT_THAT(raise_here, raises(storage_error, location(__LINE__ - 1)));
}

TEST(ConditionTest, RaiseAtAppendsANoteAfterABlank) {
  const std::source_location here = std::source_location::current();
  EXPECT_THAT([&] { raise_at(constraint_error, here, "index check failed"); },
              raises(constraint_error, location(static_cast<int>(here.line()), "index check failed")));
}

TEST(ConditionTest, RaiseAtCutsALongNote) {
  EXPECT_THAT([] { raise_at(program_error, std::source_location::current(), std::string(300, 'n')); },
              raises(program_error,
                     ::testing::AllOf(::testing::SizeIs(condition::max_message), ::testing::EndsWith("n"))));
}

}  // namespace
}  // namespace failure
