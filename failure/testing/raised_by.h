// The condition that a piece of code raises, for tests of every module.
#pragma once

#include <functional>

#include "failure/condition.h"

namespace failure {

/// What `action` raises; a test failure, and PROGRAM_ERROR, when it raises nothing.
[[nodiscard]] condition raised_by(const std::function<void()>& action);

}  // namespace failure
