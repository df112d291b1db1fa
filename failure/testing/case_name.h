// Test support: how the cases of a parameterized test are named, for tests
// of every module.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

/// Names each case of a parameterized test by its parameter's `name`.
struct by_name {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace testing_support
