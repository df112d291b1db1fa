#include "ourqueue/ourqueue"

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>
#include <tuple>

#include "console/console.h"
#include "failure/condition.h"

namespace ourqueue {

namespace {

using failure::condition_id;

// Private to this file: no client can name these, so none can catch them.
constexpr condition_id queuefull{"OURQUEUE.QUEUEFULL"};
constexpr condition_id queueempty{"OURQUEUE.QUEUEEMPTY"};

constexpr std::string_view full_line = " queue is full, element can not be added ";
constexpr std::string_view empty_line = " can not delete from an empty queue ";

constexpr std::int32_t last_slot = std::tuple_size_v<myarray>;

// Slot `index` of the queue, after checking the index; `where` is the access
// that computed it.
std::int32_t& slot(queue& thequeue, std::int32_t index,
                   const std::source_location& where = std::source_location::current()) {
  if (index < 1 || index > last_slot)
    failure::raise_at(failure::constraint_error, where, "index check failed");
  return thequeue.myqueue[static_cast<std::size_t>(index - 1)];
}

// A size set out of range by hand must not overflow on its way to the index check.
std::int32_t stepped(std::int32_t size, std::int32_t step,
                     const std::source_location& where = std::source_location::current()) {
  std::int32_t result = 0;
  if (__builtin_add_overflow(size, step, &result)) {
    failure::raise_at(failure::constraint_error, where, "overflow check failed");
  }
  return result;
}

// Runs `body`. A raise of `refusal` inside it is handled here by writing
// `line`; any other condition goes on to the caller.
template <typename Body>
void refusing(const condition_id& refusal, std::string_view line, Body body) {
  try {
    body();
  } catch (const failure::condition& raised) {
    if (!raised.is(refusal)) throw;
    console::put_line(line);
  }
}

// Moves every element one slot towards the front, dropping the front one.
void shift_out_front(queue& thequeue) {
  const std::int32_t n = thequeue.size;
  for (std::int32_t i = 2; i <= n; ++i) slot(thequeue, i - 1) = slot(thequeue, i);
  thequeue.size = stepped(thequeue.size, -1);
}

}  // namespace

void makeempty(queue& thequeue) { thequeue.size = 0; }

void addsomething(std::int32_t value, queue& thequeue) {
  refusing(queuefull, full_line, [&] {
    if (thequeue.size == last_slot) failure::raise_at(queuefull);
    thequeue.size = stepped(thequeue.size, 1);
    slot(thequeue, thequeue.size) = value;
  });
}

std::int32_t removesomething(queue& thequeue) {
  std::int32_t thething = 0;  // What an empty queue answers.
  refusing(queueempty, empty_line, [&] {
    if (thequeue.size == 0) failure::raise_at(queueempty);
    thething = thequeue.myqueue[0];
    shift_out_front(thequeue);
  });
  return thething;
}

void discardsomething(queue& thequeue) {
  refusing(queueempty, empty_line, [&] {
    if (thequeue.size == 0) failure::raise_at(queueempty);
    shift_out_front(thequeue);
  });
}

std::int32_t sizeofthing(const queue& thequeue) { return thequeue.size; }

bool isthingfull(const queue& thequeue) { return thequeue.size == last_slot; }

std::int32_t firstthing(const queue& thequeue) { return thequeue.myqueue[0]; }

bool isthingempty(const queue& thequeue) { return thequeue.size == 0; }

}  // namespace ourqueue
