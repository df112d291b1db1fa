/*
 * Runs the built program as a child process, once bare and once with arguments, and compares its
 * standard output with the recorded transcript byte for byte.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/child.h"

namespace {

using testing_support::run_child;

std::string transcript() {
  const std::ifstream in(TQE_TRANSCRIPT, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(TranscriptTest, ACompleteRunWritesTheWholeTranscriptAndEndsWithStatusZero) {
  const std::string expected = transcript();
  // An unreadable file yields an empty string, so this stops the test before an empty expectation
  // can match.
  ASSERT_EQ(expected.size(), 1733U);
  for (const auto& argv : {std::vector<std::string>{TQE_PROGRAM},
                           std::vector<std::string>{TQE_PROGRAM, "--help", "-x", "extra words"}}) {
    const auto run = run_child(argv);
    EXPECT_EQ(run.out, expected) << argv.size();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

}  // namespace
