// Test support: runs the real entry with a main procedure chosen by its first
// argument, so that tests can watch each way a run can end.
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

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

FAULTING void trap() { __builtin_trap(); }

// A breakpoint instruction, where the machine has one that a program may use.
FAULTING void breakpoint() {
#if defined(__x86_64__)
  asm volatile("int3");
#elif defined(__aarch64__)
  asm volatile("brk #0");
#elif defined(__riscv)
  asm volatile("ebreak");
#else
  __builtin_trap();
#endif
}

FAULTING void fault_with_no_descriptor_free() {
  while (dup(STDIN_FILENO) >= 0) {
  }
  read_at(0);
}

FAULTING void fault_after_refused_line_end() {
  console::put("open");
  close(STDOUT_FILENO);
  read_at(0);
}
// NOLINTEND(clang-analyzer-core.*, misc-no-recursion, misc-const-correctness)

void kill_self(int signal) { kill(getpid(), signal); }

// Set from the command line for the procedures that take arguments.
int signal_at_write = 0;
int signal_to_send = 0;

// Standard output that sends a fault signal to the process itself at one of
// its writes, the way another process could at any instant: before the write,
// after it, or in its middle, where the write gives up with half of it out as
// a write interrupted by a signal does.
enum class signal_at { before, after, within };

class signalling_output final : public console::channel {
 public:
  explicit signalling_output(signal_at when) : when_(when) {}

  std::size_t write(std::string_view text) override {
    if (++writes_ != signal_at_write) return console::process_output().write(text);
    if (when_ == signal_at::before) kill_self(signal_to_send);
    if (when_ == signal_at::within) text = text.substr(0, text.size() / 2);
    const std::size_t written = console::process_output().write(text);
    if (when_ != signal_at::before) kill_self(signal_to_send);
    return written;
  }

 private:
  signal_at when_;
  int writes_ = 0;
};

void transcript_with_signal(signal_at when) {
  static signalling_output output(when);
  console::open_standard_files(console::process_input(), output, console::process_error());
  testqueueexceptions();
}

// Standard error that writes half of what it is given, then `interrupt`s, then the rest.
template <void (*interrupt)()>
class interrupted_error final : public console::channel {
 public:
  std::size_t write(std::string_view text) override {
    const std::size_t half = text.size() / 2;
    std::size_t written = console::process_error().write(text.substr(0, half));
    interrupt();
    written += console::process_error().write(text.substr(half));
    return written;
  }
};

template <void (*interrupt)()>
void raise_with_interrupted_report() {
  static interrupted_error<interrupt> error;
  console::open_standard_files(console::process_input(), console::process_output(), error);
  console::put_line("before");
  console::raise(console::program_error, "first");
}

void fault_now() { read_at(0); }
void signal_now() { kill_self(SIGSEGV); }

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
    {"refuse-at-close",
     [] {
       console::put("open");
       close(STDOUT_FILENO);
     }},
    {"flood",
     [] {
       for (;;) console::put_line(" stalled reader");  // 16 characters a line, line end included
     }},
    {"signal-before-write", [] { transcript_with_signal(signal_at::before); }},
    {"signal-after-write", [] { transcript_with_signal(signal_at::after); }},
    {"signal-within-write", [] { transcript_with_signal(signal_at::within); }},
    {"fault-during-report", raise_with_interrupted_report<fault_now>},
    {"signal-during-report", raise_with_interrupted_report<signal_now>},
    {"fault-with-no-descriptor-free", fault_with_no_descriptor_free},
    {"fault-after-refused-line-end", fault_after_refused_line_end},
    {"bad-alloc", [] { throw std::bad_alloc(); }},
    {"std-exception", [] { throw std::runtime_error("plain C++ failure"); }},
    {"unknown-exception", [] { throw 42; }},
    {"null", null_dereference},
    {"odd-address", odd_unmapped_address},
    {"guarded-page", guarded_page},
    {"recursion", unbounded_recursion},
    {"divide", divide_by_zero},
    {"trap", trap},
    {"breakpoint", breakpoint},
    {"kill-SIGSEGV", [] { kill_self(SIGSEGV); }},
    {"kill-SIGBUS", [] { kill_self(SIGBUS); }},
    {"kill-SIGFPE", [] { kill_self(SIGFPE); }},
    {"kill-SIGILL", [] { kill_self(SIGILL); }},
    {"kill-SIGTRAP", [] { kill_self(SIGTRAP); }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) {
    signal_at_write = static_cast<int>(std::strtol(argv[2], nullptr, 10));
    signal_to_send = static_cast<int>(std::strtol(argv[3], nullptr, 10));
  }
  for (const procedure& p : procedures) {
    if (argc > 1 && std::strcmp(argv[1], p.name) == 0) return entry::run_program(p.run);
  }
  return 2;
}
