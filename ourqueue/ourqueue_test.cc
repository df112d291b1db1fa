#include "ourqueue/ourqueue"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/testing/recording_channel.h"
#include "failure/condition.h"
#include "failure/testing/case_name.h"
#include "failure/testing/raises.h"

namespace ourqueue {
namespace {

const std::string full_line = " queue is full, element can not be added \n";
const std::string empty_line = " can not delete from an empty queue \n";

enum class op : std::uint8_t { make_empty, add, remove, discard, first };

// One operation and what must hold after it. `value` is what `add` adds, or
// what `remove` and `first` must return.
struct step {
  op action;
  // Not read for make_empty and discard, whose steps pass 0.
  std::int32_t value;
  std::int32_t size_after;
  const std::string* line = nullptr;  // The refusal line the step writes, if any.
};

step add(std::int32_t value, std::int32_t size_after, const std::string* line = nullptr) {
  return {op::add, value, size_after, line};
}

// Adds first..last to a queue that holds `size_before` elements.
std::vector<step> add_range(std::int32_t first, std::int32_t last, std::int32_t size_before) {
  std::vector<step> steps;
  // For 1..20 on an empty queue, v = 1 expects size 1 and v = 20 expects size 20.
  for (std::int32_t v = first; v <= last; ++v) steps.push_back(add(v, size_before + v - first + 1));
  return steps;
}

std::vector<step> operator+(std::vector<step> a, const std::vector<step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each test gets a fresh channel and queue, but several calls of run within one test continue on
// the same queue.
class OurqueueTest : public ::testing::Test {
 protected:
  void SetUp() override { console::bind_console(out_); }

  void run(const std::vector<step>& steps) {
    for (std::size_t n = 0; n < steps.size(); ++n) {
      const step& s = steps[n];
      SCOPED_TRACE("step " + std::to_string(n));
      // Taken before the operation, so that only this step's own writes are compared; a step
      // without a line demands that nothing is written.
      const std::size_t writes_before = out_.writes().size();
      switch (s.action) {
        case op::make_empty: makeempty(q_); break;
        case op::add: addsomething(s.value, q_); break;
        case op::remove: EXPECT_EQ(removesomething(q_), s.value); break;
        case op::discard: discardsomething(q_); break;
        case op::first: EXPECT_EQ(firstthing(q_), s.value); break;
      }
      const std::vector<std::string> expected =
          s.line != nullptr ? std::vector<std::string>{*s.line} : std::vector<std::string>{};
      EXPECT_EQ(std::vector<std::string>(out_.writes().begin() + static_cast<std::ptrdiff_t>(writes_before),
                                         out_.writes().end()),
                expected);
      EXPECT_EQ(sizeofthing(q_), s.size_after);
      EXPECT_EQ(isthingempty(q_), s.size_after == 0);
      EXPECT_EQ(isthingfull(q_), s.size_after == 20);
    }
  }

  console::recording_channel out_;
  queue q_;
};

TEST_F(OurqueueTest, RefusesToTakeFromAnEmptyQueueOncePerCall) {
  run({{op::make_empty, 0, 0},
       {op::discard, 0, 0, &empty_line},
       {op::remove, 0, 0, &empty_line},
       {op::discard, 0, 0, &empty_line},
       {op::remove, 0, 0, &empty_line}});
}

TEST_F(OurqueueTest, RefusesTheTwentyFirstElementAndKeepsTheTwentieth) {
  run(std::vector<step>{{op::make_empty, 0, 0}} + add_range(1, 20, 0) +
      std::vector<step>{add(21, 20, &full_line), add(29, 20, &full_line)});
  EXPECT_EQ(q_.myqueue[19], 20);
  // The refused 21 and 29 left the order intact: 1 is removed, 2 discarded, and 3 comes next with
  // 17 left.
  run({{op::first, 1, 20}, {op::remove, 1, 19}, {op::discard, 0, 18}, {op::remove, 3, 17}});
}

TEST_F(OurqueueTest, FillsAndDrainsInOrderWithNegativeValues) {
  std::vector<step> steps = std::vector<step>{{op::make_empty, 0, 0}} + add_range(1, 20, 0) +
                            std::vector<step>{{op::remove, 1, 19}, {op::discard, 0, 18}, add(-365, 19)};
  // After the discard 3 is in front and -365 at the back, so removing 3 leaves 18 and removing 20
  // leaves 1.
  for (std::int32_t v = 3; v <= 20; ++v) steps.push_back({op::remove, v, 21 - v});
  steps.push_back({op::remove, -365, 0});
  steps.push_back({op::remove, 0, 0, &empty_line});
  run(steps);
}

TEST_F(OurqueueTest, FirstThingReadsSlotOneWhateverTheSize) {
  // Removing the only element shifts nothing, and makeempty resets just the size, so slot one
  // keeps 42 and later 7.
  run({{op::make_empty, 0, 0}, add(42, 1), {op::remove, 42, 0}, {op::first, 42, 0}});
  run({add(7, 1), add(8, 2), add(9, 3), {op::make_empty, 0, 0}, {op::first, 7, 0}});
  // The shift leaves the old back element in its slot above the size.
  EXPECT_EQ(q_.myqueue[2], 9);
}

TEST_F(OurqueueTest, FullAndEmptyHoldOnlyAtTheExactBounds) {
  run(std::vector<step>{{op::make_empty, 0, 0}} + add_range(1, 19, 0) +
      std::vector<step>{add(20, 20), {op::discard, 0, 19}, {op::discard, 0, 18}});
  EXPECT_EQ(out_.writes(), std::vector<std::string>{});
}

// A size set out of range by hand, and an operation on the queue.
struct broken {
  const char* name;
  std::int32_t size;
  std::function<void(queue&)> call;
  const char* note;
};

class BrokenSizeTest : public OurqueueTest, public ::testing::WithParamInterface<broken> {};

TEST_P(BrokenSizeTest, FailsTheIndexCheck) {
  q_.size = GetParam().size;
  EXPECT_THAT([&] { GetParam().call(q_); },
              failure::raises(failure::constraint_error,
                              ::testing::AllOf(::testing::StartsWith("ourqueue.cc:"),
                                               ::testing::EndsWith(std::string(" ") + GetParam().note))));
  EXPECT_EQ(out_.writes(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Ourqueue, BrokenSizeTest,
    ::testing::Values(
        broken{"add_at_21", 21, [](queue& q) { addsomething(1, q); }, "index check failed"},
        broken{"add_at_minus_1", -1, [](queue& q) { addsomething(1, q); }, "index check failed"},
        broken{"remove_at_25", 25, [](queue& q) { (void)removesomething(q); }, "index check failed"},
        broken{"discard_at_21", 21, [](queue& q) { discardsomething(q); }, "index check failed"},
        broken{"add_at_the_largest", std::numeric_limits<std::int32_t>::max(),
               [](queue& q) { addsomething(1, q); }, "overflow check failed"}),
    testing_support::by_name());

TEST_F(OurqueueTest, ARefusedRefusalLineReachesTheCaller) {
  makeempty(q_);
  out_.refuse_after(0);
  EXPECT_THAT([&] { discardsomething(q_); }, failure::raises(console::device_error));
  EXPECT_EQ(sizeofthing(q_), 0);
}

}  // namespace
}  // namespace ourqueue
