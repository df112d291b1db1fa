// Test support: runs the real entry with a main procedure chosen by its first
// argument, so that tests can watch each way a run can end.
#include "app/testing/entry_harness.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/entry.h"
#include "console/console.h"
#include "driver/testqueueexceptions.h"
#include "failure/condition.h"
#include "ourqueue/ourqueue"

namespace harness {

// The volatile access keeps the compiler from dropping a load whose value nobody uses.
FAULTING void read_at(std::uintptr_t address) {
  (void)*reinterpret_cast<volatile const int*>(address);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace harness

namespace {

using harness::read_at;

FAULTING void null_dereference() {
  console::put("before the fault");
  read_at(0);
}

FAULTING void odd_unmapped_address() { read_at(0x1001); }

#pragma GCC diagnostic ignored "-Winfinite-recursion"
// Adding frame[0] after the call leaves work for each level, so the recursion cannot simply become
// a loop, and the volatile array makes a level cost at least 256 bytes: an 8 MiB stack is gone
// within 32768 levels.
FAULTING int recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return recurse(depth + 1) + frame[0];
}

FAULTING void unbounded_recursion() {
  console::put("deep");
  (void)recurse(0);
}

FAULTING void divide_by_zero() {
  // Volatile operands hide the zero from the compiler, which could otherwise fold or drop the
  // division. Where the machine gives a result instead of trapping, the procedure simply returns.
  volatile int zero = 0;
  volatile int one = 1;
  one = one / zero;
}

FAULTING void trap() { __builtin_trap(); }

// The order matters: the line is left open, then its descriptor closes, then the fault comes, so
// the line can no longer be ended when the fault is handled.
FAULTING void fault_after_refused_line_end() {
  console::put("open");
  harness::close_standard_output();
  read_at(0);
}

void fault_now() { read_at(0); }

const harness::procedure procedures[] = {
    {"transcript", testqueueexceptions},
    {"raise",
     [] {
       console::put_line("before");
       failure::raise(failure::program_error, "went wrong");
     }},
    {"raise-empty", [] { failure::raise(failure::constraint_error, ""); }},
    {"raise-long",
     [] { failure::raise(failure::program_error, std::string(150, 'a') + std::string(100, 'b')); }},
    {"raise-cr", [] { failure::raise(failure::program_error, "carriage\rreturn\r"); }},
    {"raise-after-put",
     [] {
       console::put("open line");
       failure::raise(failure::program_error, "after put");
     }},
    {"index-check",
     [] {
       ourqueue::queue q;
       q.size = 21;
       ourqueue::addsomething(1, q);
     }},
    {"refuse-inside-line",
     [] {
       console::put("open");
       harness::close_standard_output();
       console::put("more");
     }},
    {"refuse-at-line-start",
     [] {
       console::put_line("whole");
       harness::close_standard_output();
       console::put("more");
     }},
    {"refuse-at-close",
     [] {
       console::put("open");
       harness::close_standard_output();
     }},
    {"fault-during-report", harness::raise_with_interrupted_report<fault_now>},
    {"fault-after-refused-line-end", fault_after_refused_line_end},
    {"bad-alloc", [] { throw std::bad_alloc(); }},
    {"std-exception", [] { throw std::runtime_error("plain C++ failure"); }},
    {"unknown-exception", [] { throw 42; }},
    {"terminate", [] { std::terminate(); }},
    {"null", null_dereference},
    {"odd-address", odd_unmapped_address},
    {"recursion", unbounded_recursion},
    {"divide", divide_by_zero},
    {"trap", trap},
    // A breakpoint in the middle of a line: a fault ends the run there, with
    // the line ended.
    {"breakpoint",
     [] {
       console::put("before the breakpoint");
       harness::breakpoint();
       console::put_line(" and after it");
     }},
};

// A view into argv, not a copy; main fills it before a procedure runs. For the arguments `kill 11`
// it holds just "11".
std::span<char*> harness_arguments;

}  // namespace

std::span<char*> harness::arguments() { return harness_arguments; }

// Arguments: the procedure's name, then its own. "stopped" before the name
// stops the harness right before the entry starts, so that a tracer can follow
// the entry from its first system call.
int main(int argc, char** argv) {
  std::span<char*> all(argv, static_cast<std::size_t>(argc));
  const bool stopped = all.size() > 1 && std::strcmp(all[1], "stopped") == 0;
  if (stopped) all = all.subspan(1);
  if (all.size() < 2) return 2;
  harness_arguments = all.subspan(2);
  // The machine's own first: one of a shared procedure's name stands in for it.
  for (const std::span<const harness::procedure> table :
       {harness::machine_procedures(), std::span<const harness::procedure>(procedures),
        harness::platform_procedures()}) {
    for (const harness::procedure& p : table) {
      if (std::strcmp(all[1], p.name) != 0) continue;
      if (stopped) harness::stop_before_entry();
      return entry::run_program(p.run);
    }
  }
  return 2;
}
