// The ways a run can end that only x86-64 has, on every platform: faults
// taken with processor flags set that the program's own code never expects.
#include <gtest/gtest.h>

#include <vector>

#include "app/testing/endings.h"

namespace {

using namespace testing_support;  // The tests' own vocabulary.

class FlagSetTest : public EndingTest {};

TEST_P(FlagSetTest, AFaultEndsAsItWouldWithout) { expect_ending(GetParam()); }

std::vector<ending> faults_with_a_flag_set() {
  std::vector<ending> endings = {
      {"single-step", {}, "", report("PROGRAM_ERROR", "EXCEPTION_SINGLE_STEP")},
      {"fault-with-direction-flag", {}, "", report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")},
  };
  if (alignment_check_faults) {
    endings.push_back({"misaligned-with-alignment-check",
                       {},
                       "",
                       report("CONSTRAINT_ERROR", "EXCEPTION_DATATYPE_MISALIGNMENT")});
  }
  return endings;
}

INSTANTIATE_TEST_SUITE_P(EntryX86, FlagSetTest, ::testing::ValuesIn(faults_with_a_flag_set()), name_of);

}  // namespace
