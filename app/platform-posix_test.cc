#include "app/platform-posix.h"

#include <gtest/gtest.h>
#include <signal.h>  // sigaction is POSIX only.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/platform.h"
#include "console/testing/pipe-posix.h"
#include "failure/condition.h"
#include "failure/testing/case_name.h"

namespace platform {
namespace {

// No stack at all: no fault is taken for an overflow by its position alone.
constexpr stack_bounds no_stack{0, 0};

struct fault_case {
  int signal;
  int code;
  std::uintptr_t address;
  stack_bounds stack;
  const char* condition;
  const char* message;
};

std::string verdict_of(const fault_case& c) {
  siginfo_t info{};
  info.si_signo = c.signal;
  info.si_code = c.code;
  info.si_addr = reinterpret_cast<void*>(c.address);  // NOLINT(performance-no-int-to-ptr)
  const fault_verdict v = classify_fault(c.signal, info, c.stack);
  return std::string(v.condition->full_name()) + " : " + v.message;
}

// Runs `checks` in a child process with the fault handler installed, as the
// readability probe needs: never in the test process itself, where a later
// crash of any test would read as a report instead of a crash. `checks`
// writes each mismatch to standard error and returns whether there was none.
template <typename Checks>
void expect_with_handler_in_a_child(Checks checks) {
  EXPECT_EXIT(
      {
        handler_record record;
        install_fault_handler([](const failure::condition& /*raised*/) noexcept { std::_Exit(3); }, record);
        std::_Exit(checks() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ClassifyFaultTest, MapsEachFaultToItsConditionAndMessage) {
  // Readable memory 4096 bytes above an aligned address.
  alignas(4) static char readable_above[8192];
  const auto aligned = reinterpret_cast<std::uintptr_t>(readable_above);
  // An aligned address 4096 bytes below a protected page of the machine's own size.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* const pages = mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
  const std::uintptr_t below_protected = reinterpret_cast<std::uintptr_t>(pages) + page - 4096 + 8;
  const stack_bounds stack{0x7f000000, 0x7f800000};  // Within 32-bit addresses too.
  const stack_bounds frames_end_below{aligned - 4096, aligned};
  const stack_bounds upward{.low = 0x7f000000, .top = 0x7f800000, .grows_up = true};

  const fault_case cases[] = {
      {SIGSEGV, SEGV_MAPERR, stack.low - 8, stack, "STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW"},
      {SIGSEGV, SEGV_ACCERR, stack.low - overflow_reach, stack, "STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW"},
      {SIGSEGV, SEGV_MAPERR, stack.top - 4096, stack, "STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW"},
      {SIGSEGV, SEGV_MAPERR, 0, stack, "PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION"},
      // A stack that grows up overflows at its top, never below its frames.
      {SIGSEGV, SEGV_MAPERR, upward.top + 8, upward, "STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW"},
      {SIGSEGV, SEGV_ACCERR, upward.top + overflow_reach - 4, upward, "STORAGE_ERROR",
       "EXCEPTION_STACK_OVERFLOW"},
      {SIGSEGV, SEGV_MAPERR, upward.low + 4096, upward, "STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW"},
      {SIGSEGV, SEGV_MAPERR, upward.low - 8, upward, "PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION"},
      {SIGSEGV, SEGV_MAPERR, 0x1001, no_stack, "PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION"},
      {SIGSEGV, SEGV_ACCERR, aligned + 2, no_stack, "PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION"},
      {SIGSEGV, SEGV_ACCERR, aligned, no_stack, "STORAGE_ERROR",
       "stack overflow (or erroneous memory access)"},
      // Just above the frames, where an emulator may map other memory.
      {SIGSEGV, SEGV_ACCERR, aligned, frames_end_below, "STORAGE_ERROR",
       "stack overflow (or erroneous memory access)"},
      {SIGBUS, BUS_ADRERR, aligned, no_stack, "STORAGE_ERROR", "stack overflow (or erroneous memory access)"},
      {SIGSEGV, SEGV_ACCERR, below_protected, no_stack, "PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION"},
      {SIGBUS, BUS_OBJERR, 0x1000, no_stack, "PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION"},
      {SIGBUS, BUS_ADRALN, 0x1001, no_stack, "CONSTRAINT_ERROR", "EXCEPTION_DATATYPE_MISALIGNMENT"},
      {SIGFPE, FPE_INTDIV, 0, no_stack, "CONSTRAINT_ERROR", "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_INTOVF, 0, no_stack, "CONSTRAINT_ERROR", "EXCEPTION_INT_OVERFLOW"},
      {SIGFPE, FPE_FLTDIV, 0, no_stack, "CONSTRAINT_ERROR", "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_FLTOVF, 0, no_stack, "CONSTRAINT_ERROR", "EXCEPTION_FLT_OVERFLOW"},
      {SIGFPE, FPE_FLTUND, 0, no_stack, "CONSTRAINT_ERROR", "EXCEPTION_FLT_UNDERFLOW"},
      {SIGFPE, FPE_FLTINV, 0, no_stack, "CONSTRAINT_ERROR", "EXCEPTION_FLT_INVALID_OPERATION"},
      {SIGFPE, FPE_FLTSUB, 0, no_stack, "CONSTRAINT_ERROR", "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {SIGFPE, FPE_FLTRES, 0, no_stack, "PROGRAM_ERROR", "unhandled signal"},
      {SIGILL, ILL_PRVOPC, 0, no_stack, "PROGRAM_ERROR", "EXCEPTION_PRIV_INSTRUCTION"},
      {SIGILL, ILL_ILLOPC, 0, no_stack, "PROGRAM_ERROR", "unhandled signal"},
      {SIGTRAP, TRAP_TRACE, 0, no_stack, "PROGRAM_ERROR", "EXCEPTION_SINGLE_STEP"},
      {SIGTRAP, TRAP_BRKPT, 0, no_stack, "PROGRAM_ERROR", "unhandled signal"},
      // Sent by a process, whatever the signal: no fault at all.
      {SIGSEGV, SI_USER, stack.low - 8, stack, "PROGRAM_ERROR", "unhandled signal"},
      {SIGFPE, SI_QUEUE, 0, no_stack, "PROGRAM_ERROR", "unhandled signal"},
      {SIGBUS, SI_TKILL, 0, no_stack, "PROGRAM_ERROR", "unhandled signal"},
      // Raised by the kernel for something that the instruction did not do:
      // no fault either, wherever its address lies.
      {SIGTRAP, trap_perf, 0, no_stack, "PROGRAM_ERROR", "unhandled signal"},
      {SIGBUS, BUS_MCEERR_AO, stack.low - 8, stack, "PROGRAM_ERROR", "unhandled signal"},
      {SIGSEGV, SEGV_MTEAERR, stack.low - 8, stack, "PROGRAM_ERROR", "unhandled signal"},
      {SIGSEGV, SEGV_ADIDERR, stack.low - 8, stack, "PROGRAM_ERROR", "unhandled signal"},
      // The instruction's own, though the kernel names no cause: x86's
      // protection fault, and a memory failure where the instruction reads.
      {SIGSEGV, SI_KERNEL, 0, stack, "PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION"},
      {SIGBUS, BUS_MCEERR_AR, stack.low - 8, stack, "STORAGE_ERROR", "EXCEPTION_STACK_OVERFLOW"},
      {SIGSYS, sys_seccomp, 0, no_stack, "PROGRAM_ERROR", "unhandled signal"},
  };
  expect_with_handler_in_a_child([&] {
    bool all_met = true;
    for (const fault_case& c : cases) {
      const std::string verdict = verdict_of(c);
      const std::string expected = std::string(c.condition) + " : " + c.message;
      if (verdict != expected) {
        std::fprintf(stderr, "signal %d code %d address %#jx: %s, not %s\n", c.signal, c.code,
                     static_cast<std::uintmax_t>(c.address), verdict.c_str(), expected.c_str());
        all_met = false;
      }
    }
    return all_met;
  });
  munmap(pages, 2 * page);
}

// Whether the system can read the byte at `address`, asked without a fault: a
// pipe refuses to take a byte that cannot be read.
bool system_can_read(const char* address) {
  const console::pipe_ends pipe;
  return pipe.made() && write(pipe.write_end(), address, 1) == 1;
}

TEST(ClassifyFaultTest, TheHandlersStackHasAPageWithoutAccessBelowIt) {
  expect_with_handler_in_a_child([] {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0) return false;
    const auto* const low = static_cast<const char*>(current.ss_sp);
    const bool met = system_can_read(low) && system_can_read(low + current.ss_size - 1) &&
                     !system_can_read(low - 1) && !system_can_read(low - sysconf(_SC_PAGESIZE));
    if (!met)
      std::fprintf(stderr, "the stack at %p, %zu bytes, lacks its guard\n", current.ss_sp, current.ss_size);
    return met;
  });
}

TEST(FaultHandlerTest, TakesEachFaultSignalWithEveryOtherOneWaiting) {
  // However many signals processes send, and however fast, each waits for
  // the handler to return: none enters it while it runs, its own included,
  // so their frames never pile up on its stack. (A storm of them shows
  // nothing of it: a run whose handler let others in only takes longer.)
  expect_with_handler_in_a_child([] {
    bool all_met = true;
    for (const fault_signal& s : fault_signals) {
      struct sigaction taken = {};
      if (sigaction(s.number, nullptr, &taken) != 0) return false;
      for (const fault_signal& other : fault_signals) {
        if (sigismember(&taken.sa_mask, other.number) != 1) {
          std::fprintf(stderr, "%s does not wait while the handler of %s runs\n", other.name, s.name);
          all_met = false;
        }
      }
      if ((taken.sa_flags & SA_NODEFER) != 0) {
        std::fprintf(stderr, "%s enters its handler again while it runs\n", s.name);
        all_met = false;
      }
    }
    return all_met;
  });
}

// The ending that the test hands the platform: the condition on standard
// error, then status 3, which no other ending gives.
void show_and_exit(const failure::condition& raised) noexcept {
  std::fprintf(stderr, "%s : %.*s\n", raised.id().full_name(), static_cast<int>(raised.message().size()),
               raised.message().data());
  std::_Exit(3);
}

// A read at address 0, which must reach the hardware: not a sanitizer's
// check in front of it, nor a compiler that knows the address.
__attribute__((noinline, no_sanitize("address", "undefined"))) void read_null() {
  volatile std::uintptr_t nowhere = 0;
  (void)*reinterpret_cast<volatile const int*>(nowhere);  // NOLINT(performance-no-int-to-ptr)
}

TEST(FaultHandlerTest, AFaultEndsTheRunThroughTheEndingItWasGiven) {
  // The platform ends a faulted run only through what the entry hands it, and
  // a fault that code finds itself, such as a division helper's, goes the same way.
  EXPECT_EXIT(
      {
        handler_record record;
        install_fault_handler(show_and_exit, record);
        read_null();
      },
      ::testing::ExitedWithCode(3), "^PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION\n$");
  EXPECT_EXIT(
      {
        handler_record record;
        install_fault_handler(show_and_exit, record);
        end_after_fault({failure::constraint_error, "found here"});
      },
      ::testing::ExitedWithCode(3), "^CONSTRAINT_ERROR : found here\n$");
}

constexpr std::uintptr_t mib = std::uintptr_t{1} << 20;
constexpr std::uintptr_t frames_top = 0x7f800000;

// A stack-size limit, and the room it gives from where the frames start:
// the room's far end, below the frames or, where the stack grows up, above.
struct room_case {
  const char* name;
  std::uintptr_t start;
  std::uintptr_t limit;
  bool unlimited;
  std::uintptr_t far_end;
  bool grows_up = false;
};

class StackRoomTest : public ::testing::TestWithParam<room_case> {};

TEST_P(StackRoomTest, CoversTheLimitAndAtLeastWhatAnEmulatorReserves) {
  const room_case& c = GetParam();
  const stack_bounds room = stack_room(c.start, c.limit, c.unlimited, c.grows_up);
  EXPECT_EQ(room.grows_up, c.grows_up);
  // Behind the program's frames no overflow reaches: an emulator may map
  // other memory there.
  EXPECT_EQ(c.grows_up ? room.low : room.top, c.start);
  EXPECT_EQ(c.grows_up ? room.top : room.low, c.far_end);
}

constexpr std::uintptr_t highest = ~std::uintptr_t{0};

INSTANTIATE_TEST_SUITE_P(
    Platform, StackRoomTest,
    ::testing::Values(
        room_case{"limit_64_MiB", frames_top, 64 * mib, false, frames_top - 64 * mib},
        room_case{"limit_8_MiB", frames_top, 8 * mib, false, frames_top - 8 * mib},
        room_case{"limit_1_MiB", frames_top, 1 * mib, false, frames_top - 8 * mib},
        room_case{"unlimited", frames_top, 0, true, frames_top - 256 * mib},
        room_case{"frames_low_in_memory", 4 * mib, 8 * mib, false, 0},
        room_case{"upward_limit_128_MiB", frames_top, 128 * mib, false, frames_top + 128 * mib, true},
        room_case{"upward_limit_64_MiB", frames_top, 64 * mib, false, frames_top + 80 * mib, true},
        room_case{"upward_unlimited", frames_top, 0, true, frames_top + 256 * mib, true},
        room_case{"upward_frames_high_in_memory", highest - 4 * mib, 8 * mib, false, highest, true}),
    testing_support::by_name());

}  // namespace
}  // namespace platform
