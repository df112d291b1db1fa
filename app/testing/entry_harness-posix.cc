// Test support: the entry harness's procedures that only POSIX has: signals
// sent by a process, memory mappings, descriptors and limits.
#include <signal.h>  // kill and siginfo_t are POSIX only.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/testing/entry_harness.h"
#include "console/console.h"
#include "driver/testqueueexceptions.h"

namespace {

using harness::read_at;

void kill_self(int signal) { kill(getpid(), signal); }

int argument(std::size_t n) {
  const auto args = harness::arguments();
  return n < args.size() ? static_cast<int>(std::strtol(args[n], nullptr, 10)) : 0;
}

// Raises `signal` in the thread itself with the code `code`, as the kernel
// would raise it; a process may give any code to a signal for itself.
void raise_with_code(int signal, int code) {
  siginfo_t info{};
  info.si_signo = signal;
  info.si_code = code;
  (void)syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), signal, &info);
}

// An aligned address whose page is inaccessible while the page above it is
// readable. The pages lie in the program's own data, far from its stack:
// memory that an emulator maps just below its stack, as qemu-user may, lies
// where a fault counts as the stack's overflow. Every page size up to the
// largest fits, aligned.
constexpr std::size_t largest_page = std::size_t{64} * 1024;
alignas(largest_page) char guarded_pages[2 * largest_page];

FAULTING void guarded_page() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  char* const upper = guarded_pages + largest_page;
  mprotect(upper - page, page, PROT_NONE);
  read_at(reinterpret_cast<std::uintptr_t>(upper) - 4096 + 16);
}

// A read that faults at an aligned address argument(0) MiB below the frame
// of the procedure, in two pages mapped without access: where the stack may
// grow, as without a limit, an unmapped address would not fault, nor would
// the readability probe's 4096 bytes above it. Pages that cannot be mapped
// there end the run with status 2.
FAULTING void fault_below_frames() {
  const auto pages = 2 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t below = frame - (std::uintptr_t{1} << 20) * static_cast<std::uintptr_t>(argument(0));
  // NOLINTNEXTLINE(performance-no-int-to-ptr): an address chosen below the stack.
  void* const at = reinterpret_cast<void*>(below & ~(std::uintptr_t{largest_page} - 1));
  if (mmap(at, pages, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) != at)
    std::_Exit(2);
  read_at(reinterpret_cast<std::uintptr_t>(at) + 16);
}

FAULTING void fault_with_no_descriptor_free() {
  while (dup(STDIN_FILENO) >= 0) {
  }
  read_at(0);
}

// Standard output that sends a fault signal to the process itself at one of
// its writes, the way another process could at any instant: before the write,
// after it, or in its middle, where the write gives up with half of it out as
// a write interrupted by a signal does. Arguments: the write's number, the
// signal, and, where given, the code with which it is raised instead of sent.
enum class signal_at : std::uint8_t { before, after, within };

class signalling_output final : public console::channel {
 public:
  explicit signalling_output(signal_at when) : when_(when) {}

  std::size_t write(std::string_view text) override {
    if (++writes_ != argument(0)) return console::process_output().write(text);
    if (when_ == signal_at::before) signal();
    if (when_ == signal_at::within) text = text.substr(0, text.size() / 2);
    const std::size_t written = console::process_output().write(text);
    if (when_ != signal_at::before) signal();
    return written;
  }

  static void signal() {
    if (harness::arguments().size() > 2) {
      raise_with_code(argument(1), argument(2));
    } else {
      kill_self(argument(1));
    }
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

void signal_now() { kill_self(SIGSEGV); }

// Lines of 16 characters, line end included, for ever.
void flood() {
  for (;;) console::put_line(" stalled reader");
}

// The length of a line of "long-lines", line end included: three pages of a
// pipe, which its two writes fill whole.
constexpr std::size_t long_line = 12288;

// Takes every byte that the heap has left, and keeps the process from getting
// more: no allocation can succeed from here on, an exception's included,
// unless the C++ runtime keeps a reserve of its own.
void use_up_the_heap() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_DATA, &none);
  // Each block is kept for good. The volatile store makes each one count:
  // a compiler may take an allocation that nothing uses to succeed.
  void* volatile taken = nullptr;
  for (std::size_t size = std::size_t{1} << 20; size > 0; size /= 2) {
    do {
      taken = std::malloc(size);
    } while (taken != nullptr);
  }
}

const harness::procedure procedures[] = {
    {"guarded-page", guarded_page},
    {"fault-with-no-descriptor-free", fault_with_no_descriptor_free},
    // Argument: how many MiB below the frames.
    {"fault-below-frames", fault_below_frames},
    {"flood", flood},
    {"long-lines",
     [] {
       // Each line goes out as two writes: all but its last 512 characters,
       // then those with the line end.
       const std::string line(long_line - 1, 'x');
       for (;;) console::put_line(line);
     }},
    {"stop-then-flood",
     [] {
       // For a tracer, which takes the process through the writes from here
       // one instruction at a time.
       (void)raise(SIGSTOP);
       flood();
     }},
    {"signal-before-write", [] { transcript_with_signal(signal_at::before); }},
    {"signal-after-write", [] { transcript_with_signal(signal_at::after); }},
    {"signal-within-write", [] { transcript_with_signal(signal_at::within); }},
    {"signal-during-report", harness::raise_with_interrupted_report<signal_now>},
    {"transcript-with-no-heap",
     [] {
       use_up_the_heap();
       testqueueexceptions();
       failure::raise(failure::program_error, "after the transcript");
     }},
    // Argument: the signal's number.
    {"kill", [] { kill_self(argument(0)); }},
};

}  // namespace

std::span<const harness::procedure> harness::platform_procedures() { return procedures; }

void harness::close_standard_output() { close(STDOUT_FILENO); }

// Stopped by its own signal, the process stops as the kill returns: its next
// system call is the entry's first.
void harness::stop_before_entry() { kill(getpid(), SIGSTOP); }
