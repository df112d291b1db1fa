/*
 * Drives one queue through refusal while empty, filling to 20 elements, refusal while full,
 * removals, a late addition and draining, asking for its size and bounds in between. Answers go
 * through result or number to the small helpers, which put a text and its value on one line. The
 * queue writes its own refusal lines to the same console, so these land between the lines printed
 * here. The stages must keep their order, since each relies on the size the one before left.
 */
#include "driver/testqueueexceptions.h"

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "ourqueue/ourqueue"

using console::new_line;
using console::put;
using console::put_boolean;
using console::put_integer;
using console::put_line;
using namespace ourqueue;

namespace {

// This procedure's own defaults for Boolean output.
struct bool_io {
  static constexpr console::field default_width = 0;
  static constexpr console::type_set default_setting = console::type_set::upper_case;
};

void boolean_line(std::string_view text, bool result) {
  put(text);
  put_boolean(result, bool_io::default_width, bool_io::default_setting);
  new_line(1);
}

// No width is given, so the console's default applies; the driver's test expects 11 characters for
// the number.
void integer_line(std::string_view text, std::int32_t number) {
  put(text);
  put_integer(number);
  new_line(1);
}

// The value and its text share one line.
void deleted_line(std::int32_t number) {
  put_integer(number);
  put_line(" was deleted from the queue");
}

}  // namespace

void testqueueexceptions() {
  queue myq;
  bool result = false;
  std::int32_t number = 0;

  makeempty(myq);
  put_line(" have just made queue empty(i.e. created it) ");
  number = sizeofthing(myq);
  if (number == 0) {
    put_line(" empty queue correctly created ");
  } else {
    put_line(" queue not correctly created ");
  }
  result = isthingempty(myq);
  boolean_line(" Queue is empty is ", result);
  result = isthingfull(myq);
  boolean_line(" Queue is full is ", result);

  put_line(" trying to delete from empty queue");
  // Both calls leave the size at 0, and each writes one refusal line.
  discardsomething(myq);
  (void)removesomething(myq);  // Only its refusal line matters here.

  put_line(" filling the entire queue ");
  // Reaches the capacity exactly, so no addition is refused.
  for (std::int32_t i = 1; i <= 20; ++i) addsomething(i, myq);
  result = isthingfull(myq);
  boolean_line(" Queue is full is ", result);
  result = isthingempty(myq);
  boolean_line(" Queue is empty is ", result);

  put_line(" trying to add an element to a full queue ");
  addsomething(29, myq);

  put_line(" deleting an element from the full queue ");
  // Takes 1; the discard below then drops 2, which leaves 18.
  number = removesomething(myq);
  deleted_line(number);
  put_line(" deleting another element from the queue but not returning it ");
  discardsomething(myq);
  number = sizeofthing(myq);
  integer_line(" the current size of the queue is ", number);

  put_line(" adding an element to the queue ");
  addsomething(-365, myq);
  put_line(" seeing how many elements currently in queue ");
  number = sizeofthing(myq);
  integer_line(" the current size of the queue is ", number);

  put_line(" emptying the entire queue ");
  // Ends because each removal lowers the size by one: 3 to 20 come out, then -365.
  while (!isthingempty(myq)) {
    number = removesomething(myq);
    deleted_line(number);
  }

  put_line(" testing whether the queue is empty - expect true ");
  result = isthingempty(myq);
  boolean_line(" Queue is empty is ", result);
  put_line(" testing whether the queue is full - expect false ");
  result = isthingfull(myq);
  boolean_line(" Queue is full is ", result);

  put_line(" asking for size of empty queue - expect 0");
  number = sizeofthing(myq);
  put(" size of queue is: ");
  put_integer(number);
  new_line(2);
  put_line(" Program is ending normally ");
}
