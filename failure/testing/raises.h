// Test support: gmock matchers for the conditions that code raises, for tests
// of every module.
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>

#include "failure/condition.h"

namespace failure {

/// Shows an identity in a test's message by its full name.
void PrintTo(const condition_id& id, std::ostream* os);

/// Shows a condition in a test's message as its report names it.
void PrintTo(const condition& c, std::ostream* os);

/// Matches a condition of `id` whose message `message` matches.
[[nodiscard]] inline ::testing::Matcher<const condition&> is_condition(
    const condition_id& id, const ::testing::Matcher<const std::string&>& message = ::testing::_) {
  const auto message_of = [](const condition& c) { return std::string(c.message()); };
  return ::testing::AllOf(::testing::Property("id", &condition::id, ::testing::Ref(id)),
                          ::testing::ResultOf("message", message_of, message));
}

/// Matches code that raises a condition of `id` whose message `message` matches.
[[nodiscard]] inline auto raises(const condition_id& id,
                                 const ::testing::Matcher<const std::string&>& message = ::testing::_) {
  return ::testing::Throws<condition>(is_condition(id, message));
}

}  // namespace failure
