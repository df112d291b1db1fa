/*
 * Checks the console's output operations by how they split text into write calls, not just by the
 * text itself. The fixture binds the console's global files to two recording channels before each
 * test, and written_by then picks out the writes of one action. Tests of refusals instead give the
 * channel a budget of characters and look at what went out, which condition was raised and where
 * the column was left. The line and column checks rely on that binding, because positions add up
 * over the calls within a test.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/testing/recording_channel.h"
#include "failure/testing/raised_by.h"

namespace console {
namespace {

using failure::condition;
using failure::raised_by;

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

// One call of put_integer and the single write it must make. A null image stands for the
// 255-character field, which the loop builds.
struct integer_case {
  std::int32_t item;
  field width;
  number_base base;
  const char* image;
};

// Padding and image must leave together, so each expected list has one entry. In base 16, -255 is
// the seven characters -16#FF#, so width 8 puts one blank in front, while 123456 in width 3 goes
// out whole. The most negative value in base 2 takes 36 characters, exactly the capacity of
// integer_image.
TEST_F(ConsoleTest, PutIntegerWritesTheFieldInOneWrite) {
  const integer_case cases[] = {
      {0, 11, 10, "          0"},
      {1, 11, 10, "          1"},
      {9, 11, 10, "          9"},
      {10, 11, 10, "         10"},
      {-365, 11, 10, "       -365"},
      {2147483647, 11, 10, " 2147483647"},
      {-2147483647 - 1, 11, 10, "-2147483648"},
      {-2147483647 - 1, 0, 10, "-2147483648"},
      {123456, 3, 10, "123456"},
      {-365, 4, 10, "-365"},
      {-365, 0, 10, "-365"},
      {0, 0, 10, "0"},
      {255, 0, 16, "16#FF#"},
      {-255, 8, 16, " -16#FF#"},
      {-5, 0, 2, "-2#101#"},
      {10, 0, 11, "11#A#"},
      {8, 0, 8, "8#10#"},
      {0, 0, 3, "3#0#"},
      {2147483647, 0, 16, "16#7FFFFFFF#"},
      {-2147483647 - 1, 0, 16, "-16#80000000#"},
      {-2147483647 - 1, 0, 2, "-2#10000000000000000000000000000000#"},
      {7, 255, 10, nullptr},  // 254 blanks and the digit
  };
  for (const integer_case& c : cases) {
    const std::string image = c.image != nullptr ? c.image : std::string(254, ' ') + "7";
    EXPECT_EQ(written_by([&] { put_integer(c.item, c.width, c.base); }), writes{image})
        << c.item << " width " << c.width << " base " << c.base;
  }
}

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

TEST_F(ConsoleTest, PutBooleanWritesTheImageThenEachPaddingBlank) {
  const boolean_case cases[] = {
      {false, 0, type_set::upper_case, {"FALSE"}},         {true, 0, type_set::upper_case, {"TRUE"}},
      {true, 0, type_set::lower_case, {"true"}},           {false, 0, type_set::lower_case, {"false"}},
      {true, 6, type_set::lower_case, {"true", " ", " "}}, {false, 3, type_set::upper_case, {"FALSE"}},
      {false, 5, type_set::upper_case, {"FALSE"}},         {true, 5, type_set::upper_case, {"TRUE", " "}},
  };
  for (const boolean_case& c : cases) {
    EXPECT_EQ(written_by([&] { put_boolean(c.item, c.width, c.set); }), c.expected)
        << c.item << " width " << c.width;
  }
  // All eight calls share one line, and each moves the column by the longer of its image and its
  // width: 39 characters from column 1 give 40.
  EXPECT_EQ(standard_output().col, 1 + 5 + 4 + 4 + 5 + 6 + 5 + 5 + 5);
}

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

// A close judges a line open by its column alone, so what matters is the last operation that moved
// it, not how many calls came before.
TEST_F(ConsoleTest, CloseEndsOnlyALineLeftOpen) {
  // Each operation leaves the line open or ended; the close ends it only if open.
  struct last_output {
    std::function<void()> calls;
    bool open;
  };
  const last_output cases[] = {
      {[] {}, false},
      {[] { put(""); }, false},
      {[] { put("open"); }, true},
      {[] { put_integer(7); }, true},
      {[] { put_integer(-1, 0, 2); }, true},
      {[] { put_boolean(false, 0, type_set::upper_case); }, true},
      {[] { put_line("closed"); }, false},
      {[] {
         put("open");
         put_line("then closed");
       },
       false},
      {[] {
         put_integer(18);
         new_line();
       },
       false},
      {[] {
         put_line("closed");
         put_boolean(true, 6, type_set::lower_case);
       },
       true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The previous close left no current output and an empty list of files, so each case needs the
    // files opened anew before it can write.
    bind_console(out_, &err_);
    cases[i].calls();
    EXPECT_EQ(written_by(close_all_files), cases[i].open ? writes{"\n"} : writes{}) << "case " << i;
  }
  // Standard error is closed along with standard output, but it still stands at column 1 and so
  // gets no line end.
  EXPECT_EQ(err_.writes(), writes{});
}

// The ranges are checked before anything is sent, so a bad width, base or count leaves both the
// channel and the column untouched.
TEST_F(ConsoleTest, ValuesOutOfRangeRaiseConstraintErrorAndWriteNothing) {
  const std::function<void()> calls[] = {
      [] { put_integer(1, 256); },
      [] { put_integer(1, -1); },
      [] { put_integer(1, 11, 1); },
      [] { put_integer(1, 11, 17); },
      [] { put_boolean(true, 256, type_set::upper_case); },
      [] { put_boolean(true, -1, type_set::upper_case); },
      [] { new_line(0); },
      [] { new_line(-1); },
  };
  for (const auto& call : calls) {
    EXPECT_TRUE(raised_by(call).is(failure::constraint_error));
  }
  EXPECT_EQ(out_.writes(), writes{});
  EXPECT_EQ(standard_output().col, 1);
}

TEST_F(ConsoleTest, ARefusedWriteRaisesDeviceErrorAndKeepsWhatWentBefore) {
  // The channel takes `budget` characters and refuses the rest; `kept` is what must have gone out
  // by then, with null standing for 100 times p.
  struct refusal {
    std::size_t budget;
    std::function<void()> call;
    const char* kept;
  };
  // The budget can run out inside a write or between two. With 6, put_integer gets out six of the
  // seven blanks before -365; with 4, put_boolean gets out TRUE and its first blank is refused.
  const refusal cases[] = {
      {3, [] { put("abcdef"); }, "abc"},
      {0, [] { put("a"); }, ""},
      {2, [] { new_line(5); }, "\n\n"},
      {4, [] { put_boolean(true, 8, type_set::upper_case); }, "TRUE"},
      {6, [] { put_integer(-365); }, "      "},
      {100, [] { put_line(std::string(600, 'p')); }, nullptr},  // 88 first, then refused
      {10, [] { put_line(std::string(20, 'q')); }, "qqqqqqqqqq"},
  };
  for (const refusal& c : cases) {
    recording_channel out;
    bind_console(out);
    out.refuse_after(c.budget);
    const condition raised = raised_by(c.call);
    EXPECT_TRUE(raised.is(device_error)) << c.budget;
    EXPECT_STREQ(raised.id().full_name(), "CONSOLE.DEVICE_ERROR");
    // The message starts with the source file in which the write was refused, without its
    // directory.
    EXPECT_TRUE(raised.message().starts_with("console.cc:")) << raised.message();
    EXPECT_EQ(out.text(), c.kept != nullptr ? c.kept : std::string(100, 'p'));
  }
}

TEST_F(ConsoleTest, ALongLineRefusedAfterItsFirstWriteLeavesTheColumnWhereTheLineBegan) {
  // The first 88 characters go out whole and the last 512 are refused: as far
  // as the column goes, the line was not written.
  put("ab");
  // The budget counts from this call, so the two characters already out do not use it up.
  out_.refuse_after(88 + 5);
  EXPECT_TRUE(raised_by([] { put_line(std::string(600, 'x')); }).is(device_error));
  EXPECT_EQ(out_.writes(), (writes{"ab", std::string(88, 'x'), std::string(5, 'x')}));
  // The first write had moved the column from 3 to 91; put_line puts back the value it saved on
  // entry.
  EXPECT_EQ(standard_output().col, 3);
}

TEST_F(ConsoleTest, ARefusedLineEndAtTheCloseRaisesDeviceErrorAtTheCloseAndClosesTheRest) {
  put("open");
  out_.refuse_after(0);
  const std::string first_refused(raised_by([] { put("more"); }).message());
  const condition at_close = raised_by(close_all_files);
  EXPECT_TRUE(at_close.is(device_error));
  // The report names the refused line end, not the write refused before it.
  EXPECT_TRUE(at_close.message().starts_with("console.cc:")) << at_close.message();
  // Both messages name console.cc, so only the line number after it tells the two places apart.
  EXPECT_NE(at_close.message(), first_refused);
  EXPECT_EQ(out_.text(), "open");
  // Every file is off the list: a second close has nothing left to do.
  EXPECT_EQ(close_all_files_quietly(), std::nullopt);
  EXPECT_EQ(out_.text(), "open");
}

}  // namespace
}  // namespace console
