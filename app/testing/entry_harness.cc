// Runs the real entry with a main procedure chosen by its first argument, so
// that tests can watch each way a run can end.
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "app/entry.h"
#include "console/condition.h"
#include "console/console.h"
#include "driver/testqueueexceptions.h"
#include "ourqueue/ourqueue"

namespace {

// The faults below are the point, and must reach the hardware, not a
// sanitizer's check in front of it.
// NOLINTBEGIN(clang-analyzer-core.*, misc-no-recursion, misc-const-correctness)
#define FAULTING __attribute__((noinline, no_sanitize("address", "undefined")))

FAULTING void read_at(std::uintptr_t address) {
  (void)*reinterpret_cast<volatile const int*>(address);  // NOLINT(performance-no-int-to-ptr)
}

FAULTING void null_dereference() {
  console::put("before the fault");
  read_at(0);
}

FAULTING void odd_unmapped_address() { read_at(0x1001); }

// An aligned address whose page is inaccessible while the page above it is readable.
FAULTING void guarded_page() {
  void* pages = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  mprotect(pages, 4096, PROT_NONE);
  read_at(reinterpret_cast<std::uintptr_t>(pages) + 16);
}

#pragma GCC diagnostic ignored "-Winfinite-recursion"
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
  volatile int zero = 0;
  volatile int one = 1;
  one = one / zero;
}

#if defined(__x86_64__)
FAULTING void trap() { __builtin_trap(); }  // An undefined instruction.
#endif
// NOLINTEND(clang-analyzer-core.*, misc-no-recursion, misc-const-correctness)

void kill_self(int signal) { kill(getpid(), signal); }

struct procedure {
  const char* name;
  void (*run)();
};

const procedure procedures[] = {
    {"transcript", testqueueexceptions},
    {"raise",
     [] {
       console::put_line("before");
       console::raise(console::program_error, "went wrong");
     }},
    {"raise-empty", [] { console::raise(console::constraint_error, ""); }},
    {"raise-long",
     [] { console::raise(console::program_error, std::string(150, 'a') + std::string(100, 'b')); }},
    {"raise-cr", [] { console::raise(console::program_error, "carriage\rreturn\r"); }},
    {"raise-after-put",
     [] {
       console::put("open line");
       console::raise(console::program_error, "after put");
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
       close(STDOUT_FILENO);
       console::put("more");
     }},
    {"refuse-at-line-start",
     [] {
       console::put_line("whole");
       close(STDOUT_FILENO);
       console::put("more");
     }},
    {"bad-alloc", [] { throw std::bad_alloc(); }},
    {"std-exception", [] { throw std::runtime_error("plain C++ failure"); }},
    {"unknown-exception", [] { throw 42; }},
    {"null", null_dereference},
    {"odd-address", odd_unmapped_address},
    {"guarded-page", guarded_page},
    {"recursion", unbounded_recursion},
    {"divide", divide_by_zero},
#if defined(__x86_64__)
    {"trap", trap},
#endif
    {"kill-SIGSEGV", [] { kill_self(SIGSEGV); }},
    {"kill-SIGBUS", [] { kill_self(SIGBUS); }},
    {"kill-SIGFPE", [] { kill_self(SIGFPE); }},
    {"kill-SIGILL", [] { kill_self(SIGILL); }},
};

}  // namespace

int main(int argc, char** argv) {
  for (const procedure& p : procedures) {
    if (argc > 1 && std::strcmp(argv[1], p.name) == 0) return entry::run_program(p.run);
  }
  return 2;
}
