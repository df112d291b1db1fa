#include "driver/testqueueexceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/testing/recording_channel.h"
#include "failure/testing/raises.h"

namespace {

using writes = std::vector<std::string>;

std::vector<std::string> transcript_lines() {
  std::ifstream in(TQE_TRANSCRIPT, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The writes that the console's rules give for one transcript line: a
// literal and its value go out separately, a put_line in one piece with its
// line end, and each line end of new_line by itself.
writes writes_of(const std::string& line) {
  static const std::regex boolean_line(R"(( Queue is (?:empty|full) is )(TRUE|FALSE))");
  static const std::regex size_line(R"(( the current size of the queue is | size of queue is: )(.{11}))");
  static const std::regex deleted_line(R"((.{11})( was deleted from the queue))");
  std::smatch m;
  if (std::regex_match(line, m, boolean_line) || std::regex_match(line, m, size_line)) {
    return {m[1], m[2], "\n"};
  }
  if (std::regex_match(line, m, deleted_line)) return {m[1], m[2].str() + "\n"};
  return {line + "\n"};
}

TEST(TestqueueexceptionsTest, WritesTheTranscriptIn85WritesOfTheExpectedSizes) {
  const std::vector<std::string> lines = transcript_lines();
  ASSERT_EQ(lines.size(), 47U);
  writes expected;
  for (const std::string& line : lines) {
    // The empty line after the size line is new_line's second line end.
    const writes w = line.empty() ? writes{"\n"} : writes_of(line);
    expected.insert(expected.end(), w.begin(), w.end());
  }
  ASSERT_EQ(expected.size(), 85U);

  console::recording_channel out;
  console::recording_channel err;
  console::bind_console(out, &err);
  testqueueexceptions();
  console::close_all_files();
  EXPECT_EQ(out.writes(), expected);
  EXPECT_EQ(err.writes(), writes{});
}

TEST(TestqueueexceptionsTest, StopsAtARefusedWriteWithTheTranscriptSoFar) {
  console::recording_channel out;
  console::bind_console(out);
  out.refuse_after(100);
  EXPECT_THAT(testqueueexceptions, failure::raises(console::device_error));
  const std::vector<std::string> lines = transcript_lines();
  EXPECT_EQ(out.text(), (lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n").substr(0, 100));
}

}  // namespace
