#include "console/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/interruption.h"
#include "console/testing/recording_channel.h"
#include "failure/testing/case_name.h"
#include "failure/testing/raises.h"

namespace console {
namespace {

using failure::condition;
using failure::raises;

using writes = std::vector<std::string>;

class ConsoleTest : public ::testing::Test {
 protected:
  // The files are globals that outlive a test, so binding again is what puts line and column back
  // to 1 and makes standard output current.
  void SetUp() override { bind_console(out_, &err_); }

  // The writes that `action` makes, one entry per write call.
  writes written_by(const std::function<void()>& action) {
    // The channel keeps everything written since the test began, so only the entries from this
    // index on belong to the action.
    const std::size_t before = out_.writes().size();
    action();
    return {out_.writes().begin() + static_cast<std::ptrdiff_t>(before), out_.writes().end()};
  }

  recording_channel out_;
  recording_channel err_;
};

struct integer_case {
  std::int32_t item;
  field width;
  number_base base;
  std::string image;
};

class PutIntegerTest : public ConsoleTest, public ::testing::WithParamInterface<integer_case> {};

TEST_P(PutIntegerTest, WritesTheFieldInOneWrite) {
  const integer_case& c = GetParam();
  EXPECT_EQ(written_by([&] { put_integer(c.item, c.width, c.base); }), writes{c.image});
  EXPECT_EQ(standard_output().col, 1 + static_cast<count>(c.image.size()));
}

constexpr std::int32_t most = 2147483647;
constexpr std::int32_t least = -2147483647 - 1;

INSTANTIATE_TEST_SUITE_P(
    Console, PutIntegerTest,
    ::testing::Values(integer_case{0, 11, 10, "          0"}, integer_case{1, 11, 10, "          1"},
                      integer_case{9, 11, 10, "          9"}, integer_case{10, 11, 10, "         10"},
                      integer_case{-365, 11, 10, "       -365"}, integer_case{most, 11, 10, " 2147483647"},
                      integer_case{least, 11, 10, "-2147483648"}, integer_case{least, 0, 10, "-2147483648"},
                      integer_case{123456, 3, 10, "123456"}, integer_case{-365, 4, 10, "-365"},
                      integer_case{-365, 0, 10, "-365"}, integer_case{0, 0, 10, "0"},
                      integer_case{255, 0, 16, "16#FF#"}, integer_case{-255, 8, 16, " -16#FF#"},
                      integer_case{-5, 0, 2, "-2#101#"}, integer_case{10, 0, 11, "11#A#"},
                      integer_case{8, 0, 8, "8#10#"}, integer_case{0, 0, 3, "3#0#"},
                      integer_case{most, 0, 16, "16#7FFFFFFF#"}, integer_case{least, 0, 16, "-16#80000000#"},
                      integer_case{least, 0, 2, "-2#10000000000000000000000000000000#"},
                      integer_case{7, 255, 10, std::string(254, ' ') + "7"}),
    [](const ::testing::TestParamInfo<integer_case>& c) {
      const std::string item = std::to_string(c.param.item);
      return (c.param.item < 0 ? "minus_" + item.substr(1) : item) + "_width_" +
             std::to_string(c.param.width) + "_base_" + std::to_string(c.param.base);
    });

TEST_F(ConsoleTest, PutIntegerUsesWidth11AndBase10ByDefault) {
  EXPECT_EQ(written_by([] { put_integer(18); }), writes{"         18"});
}

// The expected list has the image first, then one entry for each blank, since put_boolean pads
// after the image with separate writes.
struct boolean_case {
  bool item;
  field width;
  type_set set;
  writes expected;
};

class PutBooleanTest : public ConsoleTest, public ::testing::WithParamInterface<boolean_case> {};

TEST_P(PutBooleanTest, WritesTheImageThenEachPaddingBlank) {
  const boolean_case& c = GetParam();
  EXPECT_EQ(written_by([&] { put_boolean(c.item, c.width, c.set); }), c.expected);
  EXPECT_EQ(standard_output().col, 1 + std::max(c.item ? 4 : 5, c.width));
}

INSTANTIATE_TEST_SUITE_P(Console, PutBooleanTest,
                         ::testing::Values(boolean_case{false, 0, type_set::upper_case, {"FALSE"}},
                                           boolean_case{true, 0, type_set::upper_case, {"TRUE"}},
                                           boolean_case{true, 0, type_set::lower_case, {"true"}},
                                           boolean_case{false, 0, type_set::lower_case, {"false"}},
                                           boolean_case{true, 6, type_set::lower_case, {"true", " ", " "}},
                                           boolean_case{false, 3, type_set::upper_case, {"FALSE"}},
                                           boolean_case{false, 5, type_set::upper_case, {"FALSE"}},
                                           boolean_case{true, 5, type_set::upper_case, {"TRUE", " "}}),
                         [](const ::testing::TestParamInfo<boolean_case>& c) {
                           return c.param.expected.front() + "_width_" + std::to_string(c.param.width);
                         });

// An empty item makes no write call at all, not an empty one. The second text has 19 characters,
// which takes the column from 1 to 20.
TEST_F(ConsoleTest, PutWritesOnceAndLeavesTheLineOpen) {
  EXPECT_EQ(written_by([] { put(""); }), writes{});
  EXPECT_EQ(standard_output().col, 1);
  EXPECT_EQ(written_by([] { put(" size of queue is: "); }), writes{" size of queue is: "});
  EXPECT_EQ(standard_output().col, 20);
}

TEST_F(ConsoleTest, PutLineSendsUpTo512CharactersWithTheirLineEnd) {
  const std::string full(512, 'x');
  EXPECT_EQ(written_by([] { put_line(""); }), writes{"\n"});
  EXPECT_EQ(written_by([] { put_line(" was deleted"); }), writes{" was deleted\n"});
  EXPECT_EQ(written_by([&] { put_line(full); }), writes{full + "\n"});
  EXPECT_EQ(standard_output().line, 4);
}

// The excess goes first so that the last 512 characters keep their line end in the same write: 600
// splits into 88 and 512, and 513 into 1 and 512.
TEST_F(ConsoleTest, PutLineSendsWhatIsBeyond512CharactersFirst) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
  EXPECT_EQ(written_by([&] { put_line(text); }), (writes{text.substr(0, 88), text.substr(88) + "\n"}));
  EXPECT_EQ(written_by([&] { put_line(text.substr(0, 513)); }),
            (writes{text.substr(0, 1), text.substr(1, 512) + "\n"}));
}

TEST_F(ConsoleTest, NewLineWritesEachLineEndByItself) {
  EXPECT_EQ(written_by([] {
              put("x");
              new_line(2);
            }),
            (writes{"x", "\n", "\n"}));
  EXPECT_EQ(standard_output().col, 1);
  EXPECT_EQ(standard_output().line, 3);
  EXPECT_EQ(written_by([] { new_line(); }), writes{"\n"});
}

// Calls that leave the line open or ended, and whether they leave it open.
struct last_output {
  const char* name;
  std::function<void()> calls;
  bool open;
};

class CloseTest : public ConsoleTest, public ::testing::WithParamInterface<last_output> {};

TEST_P(CloseTest, EndsOnlyALineLeftOpen) {
  GetParam().calls();
  EXPECT_EQ(written_by(close_all_files), GetParam().open ? writes{"\n"} : writes{});
  EXPECT_EQ(err_.writes(), writes{});
}

INSTANTIATE_TEST_SUITE_P(
    Console, CloseTest,
    ::testing::Values(last_output{"nothing", [] {}, false}, last_output{"empty_put", [] { put(""); }, false},
                      last_output{"put", [] { put("open"); }, true},
                      last_output{"one_character", [] { put("x"); }, true},
                      last_output{"put_integer", [] { put_integer(7); }, true},
                      last_output{"based_integer", [] { put_integer(-1, 0, 2); }, true},
                      last_output{"put_boolean", [] { put_boolean(false, 0, type_set::upper_case); }, true},
                      last_output{"put_line", [] { put_line("closed"); }, false},
                      last_output{"put_then_put_line",
                                  [] {
                                    put("open");
                                    put_line("then closed");
                                  },
                                  false},
                      last_output{"put_integer_then_new_line",
                                  [] {
                                    put_integer(18);
                                    new_line();
                                  },
                                  false},
                      last_output{"put_line_then_put_boolean",
                                  [] {
                                    put_line("closed");
                                    put_boolean(true, 6, type_set::lower_case);
                                  },
                                  true}),
    testing_support::by_name());

// A call with a value out of its range.
struct out_of_range {
  const char* name;
  std::function<void()> call;
};

class OutOfRangeTest : public ConsoleTest, public ::testing::WithParamInterface<out_of_range> {};

TEST_P(OutOfRangeTest, RaisesConstraintErrorAndWritesNothing) {
  EXPECT_THAT(GetParam().call, raises(failure::constraint_error));
  EXPECT_EQ(out_.writes(), writes{});
  EXPECT_EQ(standard_output().col, 1);
}

INSTANTIATE_TEST_SUITE_P(Console, OutOfRangeTest,
                         ::testing::Values(out_of_range{"integer_width_256", [] { put_integer(1, 256); }},
                                           out_of_range{"integer_width_minus_1", [] { put_integer(1, -1); }},
                                           out_of_range{"base_1", [] { put_integer(1, 11, 1); }},
                                           out_of_range{"base_17", [] { put_integer(1, 11, 17); }},
                                           out_of_range{"boolean_width_256",
                                                        [] { put_boolean(true, 256, type_set::upper_case); }},
                                           out_of_range{"boolean_width_minus_1",
                                                        [] { put_boolean(true, -1, type_set::upper_case); }},
                                           out_of_range{"no_line_ends", [] { new_line(0); }},
                                           out_of_range{"minus_1_line_ends", [] { new_line(-1); }}),
                         testing_support::by_name());

// A call whose writes the channel refuses after `budget` characters, and
// what went out before the refusal.
struct refusal {
  const char* name;
  std::size_t budget;
  std::function<void()> call;
  std::string kept;
};

class RefusedWriteTest : public ConsoleTest, public ::testing::WithParamInterface<refusal> {};

TEST_P(RefusedWriteTest, RaisesDeviceErrorAndKeepsWhatWentBefore) {
  out_.refuse_after(GetParam().budget);
  EXPECT_THAT(GetParam().call, raises(device_error, ::testing::StartsWith("console.cc:")));
  EXPECT_STREQ(device_error.full_name(), "CONSOLE.DEVICE_ERROR");
  EXPECT_EQ(out_.text(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Console, RefusedWriteTest,
    ::testing::Values(
        refusal{"put_cut", 3, [] { put("abcdef"); }, "abc"}, refusal{"put_refused", 0, [] { put("a"); }, ""},
        refusal{"line_ends_cut", 2, [] { new_line(5); }, "\n\n"},
        refusal{"boolean_padding_refused", 4, [] { put_boolean(true, 8, type_set::upper_case); }, "TRUE"},
        refusal{"integer_cut", 6, [] { put_integer(-365); }, "      "},
        // The first 88 characters go out whole, then the last 512 are cut.
        refusal{"long_line_cut", 100, [] { put_line(std::string(600, 'p')); }, std::string(100, 'p')},
        refusal{"line_cut", 10, [] { put_line(std::string(20, 'q')); }, "qqqqqqqqqq"}),
    testing_support::by_name());

TEST_F(ConsoleTest, ALongLineRefusedAfterItsFirstWriteLeavesTheColumnWhereTheLineBegan) {
  // The first 88 characters go out whole and the last 512 are refused: as far
  // as the column goes, the line was not written.
  put("ab");
  out_.refuse_after(88 + 5);
  EXPECT_THAT([] { put_line(std::string(600, 'x')); }, raises(device_error));
  EXPECT_EQ(out_.writes(), (writes{"ab", std::string(88, 'x'), std::string(5, 'x')}));
  EXPECT_EQ(standard_output().col, 3);
}

// The message of the condition that `action` raises.
std::string message_raised_by(const std::function<void()>& action) {
  try {
    action();
  } catch (const condition& c) {
    return std::string(c.message());
  }
  return "nothing raised";
}

TEST_F(ConsoleTest, ARefusedLineEndAtTheCloseRaisesDeviceErrorAtTheCloseAndClosesTheRest) {
  put("open");
  out_.refuse_after(0);
  const std::string first_refused = message_raised_by([] { put("more"); });
  // The report names the refused line end, not the write refused before it.
  EXPECT_THAT(close_all_files, raises(device_error, ::testing::AllOf(::testing::StartsWith("console.cc:"),
                                                                     ::testing::Ne(first_refused))));
  EXPECT_EQ(out_.text(), "open");
  // Every file is off the list: a second close has nothing left to do.
  EXPECT_EQ(close_all_files_quietly(), std::nullopt);
  EXPECT_EQ(out_.text(), "open");
}

// Standard output whose every write a signal cuts short: it takes `taken`
// characters at most, then the run is asked to end, as the fault handler
// asks it when another process sends a fault signal.
class interrupted_channel final : public channel {
 public:
  explicit interrupted_channel(std::size_t taken) : taken_(taken) {}

  std::size_t write(std::string_view text) override {
    note_interruption();
    return std::min(text.size(), taken_);
  }

 private:
  std::size_t taken_;
};

constexpr interruption asked_to_end{.id = &failure::program_error, .message = "asked to end"};

class InterruptedWriteTest : public ::testing::Test {
 protected:
  // Nothing else in a test program asks the run to end: the count starts again.
  void TearDown() override { detail::noted_count = 0; }

  // The line and column after `call`, whose writes take `taken` characters
  // each; it raises the interruption, once, as soon as the line state is exact.
  static std::pair<count, count> line_state_after(std::size_t taken, const std::function<void()>& call) {
    set_interruption(asked_to_end);
    interrupted_channel out(taken);
    open_standard_files(process_input(), out, process_error());
    EXPECT_THAT(call, raises(failure::program_error, "asked to end"));
    return {standard_output().line, standard_output().col};
  }
};

TEST_F(InterruptedWriteTest, LeavesTheLineStateJustPastWhatWentOut) {
  EXPECT_EQ(line_state_after(3, [] { put("abcdef"); }), std::pair(1, 4));
  EXPECT_EQ(line_state_after(0, [] { put("abcdef"); }), std::pair(1, 1));
  EXPECT_EQ(line_state_after(4, [] { put("ab\ncdef"); }), std::pair(2, 2));
  EXPECT_EQ(line_state_after(5, [] { put_line("abcde"); }), std::pair(1, 6));
  EXPECT_EQ(line_state_after(1, [] { new_line(3); }), std::pair(2, 1));
}

}  // namespace
}  // namespace console
