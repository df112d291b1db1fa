#include "console/system_write/system_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>  // sigaction is POSIX only.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/testing/pipe-posix.h"

namespace console {
namespace {

long write_text(int fd, std::string_view text, const volatile std::sig_atomic_t& noted,
                std::sig_atomic_t seen) {
  return system_write(fd, text.data(), text.size(), noted, seen);
}

// Whether this build's write has a routine whose window a handler knows.
bool has_window() {
  const write_window w = system_write_window();
  return w.begin != w.end;
}

TEST(SystemWriteTest, WritesOnlyWhileTheCountIsTheOneSeen) {
  const pipe_ends pipe(O_CLOEXEC | O_NONBLOCK);
  const volatile std::sig_atomic_t noted = 2;
  EXPECT_EQ(write_text(pipe.write_end(), "taken", noted, 2), 5);
  EXPECT_EQ(write_text(pipe.write_end(), "called off", noted, 1), -EINTR);
  EXPECT_EQ(pipe.drain(), "taken");
}

// The routine is a function of its machine's ABI for every caller, not only
// for the direct call that the header makes: where a pointer to a function is
// the address of its descriptor, as under 64-bit PowerPC's ELFv1, a routine
// that lays out no descriptor of its own is reached by a direct call alone.
TEST(SystemWriteTest, ACallThroughAPointerWritesToo) {
  const pipe_ends pipe(O_CLOEXEC | O_NONBLOCK);
  const volatile std::sig_atomic_t noted = 0;
  decltype(&tqe_system_write) volatile routine = tqe_system_write;
  EXPECT_EQ(routine(pipe.write_end(), "taken", 5, &noted, 0), 5);
  EXPECT_EQ(pipe.drain(), "taken");
}

TEST(SystemWriteTest, ARefusedWriteGivesTheErrorNegated) {
  const volatile std::sig_atomic_t noted = 0;
  EXPECT_EQ(write_text(-1, "x", noted, 0), -EBADF);
  const int read_only = open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(write_text(read_only, "x", noted, 0), -EBADF);
  close(read_only);
}

TEST(SystemWriteTest, OnlyTheWindowLeadsToTheCallOffPoint) {
  const write_window w = system_write_window();
  if (!has_window()) {
    // The generic write: nowhere leads anywhere else, and no trapped call is
    // known for its own.
    for (const std::uintptr_t pc : {std::uintptr_t{0}, std::uintptr_t{4096}}) {
      EXPECT_EQ(write_resume_point(pc), pc);
      EXPECT_FALSE(refuse_trapped_write(nullptr, pc));
    }
    return;
  }
  EXPECT_EQ(write_resume_point(w.begin), w.called_off);
  EXPECT_EQ(write_resume_point(w.end - 1), w.called_off);
  for (const std::uintptr_t elsewhere : {w.begin - 1, w.end, w.called_off, std::uintptr_t{0}}) {
    EXPECT_EQ(write_resume_point(elsewhere), elsewhere);
  }
  // A trapped system call leaves the thread right after its instruction:
  // while its refusal is noted, the window's end leads to the call-off too,
  // and nothing else does that did not before.
  detail::write_refused = 1;
  EXPECT_EQ(write_resume_point(w.end), w.called_off);
  EXPECT_EQ(write_resume_point(w.begin), w.called_off);
  for (const std::uintptr_t elsewhere : {w.begin - 1, w.end + 1, w.called_off}) {
    EXPECT_EQ(write_resume_point(elsewhere), elsewhere);
  }
  EXPECT_TRUE(take_write_refusal());
  EXPECT_FALSE(take_write_refusal());
  EXPECT_EQ(write_resume_point(w.end), w.end);
}

// The window ends right after the routine's system call instruction: a
// window that ended before it would leave a signal there too late for the
// check and too early for the call; one that ended after it would call off a
// write that has already gone out.
TEST(SystemWriteTest, TheWindowEndsRightAfterTheSystemCallInstruction) {
  const std::string_view routine = TQE_WRITE_ROUTINE;
  const write_window w = system_write_window();
  if (routine == "generic") {
    EXPECT_FALSE(has_window());
    EXPECT_TRUE(system_call_instruction.empty());
    return;
  }
  ASSERT_FALSE(system_call_instruction.empty()) << routine << " states no system call instruction";
  ASSERT_GE(w.end - w.begin, system_call_instruction.size());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the window's bounds are code addresses.
  const std::string_view before_end(reinterpret_cast<const char*>(w.end - system_call_instruction.size()),
                                    system_call_instruction.size());
  EXPECT_EQ(before_end, system_call_instruction) << routine;
}

// The handler of the test below: a thread that faults at the routine's first
// instruction is in its window, and is to resume at the call-off point. A
// second fault means that it resumed at the fault instead, and ends the child
// at once.
volatile std::sig_atomic_t faults_taken = 0;
void call_off(int /*signal*/, siginfo_t* /*info*/, void* context) {
  if (faults_taken != 0) std::_Exit(3);
  faults_taken = 1;
  call_off_write(context);
}

TEST(SystemWriteTest, AHandlerMovesAThreadInTheWindowToTheCallOff) {
  if (!has_window()) GTEST_SKIP() << "the generic write has no window to call off";
  // The routine's first instruction reads the count; where it cannot, the
  // thread faults there, in the window, and the handler calls the write off
  // through the context that the system gives it, exactly as a handler of a
  // signal that arrived there does. This is what shows a machine's
  // call_off_write at work under an emulator too, where a signal from
  // another process never lands in the window: a handler that moved nothing
  // meets the same fault again (status 3); one that moved the resume address
  // elsewhere, or only one of a pair of them, returns something other than
  // -EINTR or lets the write out (status 1).
  EXPECT_EXIT(
      {
        const pipe_ends pipe(O_CLOEXEC | O_NONBLOCK);
        void* const page = mmap(nullptr, 65536, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        struct sigaction action = {};
        action.sa_sigaction = call_off;
        action.sa_flags = SA_SIGINFO;
        if (page == MAP_FAILED || sigaction(SIGSEGV, &action, nullptr) != 0 ||
            sigaction(SIGBUS, &action, nullptr) != 0) {
          std::_Exit(2);
        }
        alarm(120);
        const auto* const unreadable = static_cast<const volatile std::sig_atomic_t*>(page);
        const long result = write_text(pipe.write_end(), "never", *unreadable, 0);
        std::_Exit(result == -EINTR && pipe.drain().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace console
