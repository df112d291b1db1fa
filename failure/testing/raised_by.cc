/*
 * Runs an action and returns a copy of the condition it raises; other exception types pass
 * through.
 */
#include "failure/testing/raised_by.h"

#include <gtest/gtest.h>

namespace failure {

condition raised_by(const std::function<void()>& action) {
  try {
    action();
  } catch (const condition& c) {
    return c;
  }
  ADD_FAILURE() << "nothing was raised";
  return {program_error, "nothing raised"};
}

}  // namespace failure
