/*
 * Checks conditions built directly and conditions caught through raised_by: their identity, the
 * cut at 200 characters and the location text. The location tests compute the expected line from
 * their own position, so a raise and the line that reads __LINE__ must stay adjacent.
 */
#include "failure/condition.h"

#include <gtest/gtest.h>

#include <string>

#include "failure/testing/raised_by.h"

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

TEST(ConditionTest, RaiseAtCarriesFileNameAndLineOfTheRaise) {
  const condition c = raised_by([] { raise_at(storage_error); });
  // The default location is evaluated at the call of raise_at, one line up, hence the 1
  // subtracted.
  const int line = __LINE__ - 1;
  EXPECT_TRUE(c.is(storage_error));
  EXPECT_EQ(c.message(), "condition_test.cc:" + std::to_string(line));
}

TEST(ConditionTest, RaiseAtAppendsANoteAfterABlank) {
  const condition c =
      raised_by([] { raise_at(constraint_error, std::source_location::current(), "index check failed"); });
  const int line = __LINE__ - 1;
  EXPECT_EQ(c.message(), "condition_test.cc:" + std::to_string(line) + " index check failed");
}

TEST(ConditionTest, RaiseAtCutsALongNote) {
  const condition c =
      raised_by([] { raise_at(program_error, std::source_location::current(), std::string(300, 'n')); });
  EXPECT_EQ(c.message().size(), condition::max_message);
  // The location comes first, so a final n shows that the cut fell inside the note.
  EXPECT_EQ(c.message().back(), 'n');
}

}  // namespace
}  // namespace failure
