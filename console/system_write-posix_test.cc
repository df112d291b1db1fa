#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction is POSIX only.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/system_write.h"

namespace console {
namespace {

// A pipe whose ends close with the test.
class pipe_ends {
 public:
  pipe_ends() {
    if (pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) ends_[0] = ends_[1] = -1;
  }
  pipe_ends(const pipe_ends&) = delete;
  pipe_ends& operator=(const pipe_ends&) = delete;
  ~pipe_ends() {
    for (const int fd : ends_) close(fd);
  }

  [[nodiscard]] int write_end() const { return ends_[1]; }

  // All that the pipe holds.
  [[nodiscard]] std::string taken() const {
    std::string all;
    char buffer[256];
    for (ssize_t n = 0; (n = read(ends_[0], buffer, sizeof buffer)) > 0;)
      all.append(buffer, static_cast<std::size_t>(n));
    return all;
  }

 private:
  int ends_[2] = {-1, -1};
};

long write_text(int fd, std::string_view text, const std::atomic<int>& noted, int seen) {
  return system_write(fd, text.data(), text.size(), noted, seen);
}

TEST(SystemWriteTest, WritesOnlyWhileTheCountIsTheOneSeen) {
  const pipe_ends pipe;
  const std::atomic<int> noted{2};
  EXPECT_EQ(write_text(pipe.write_end(), "taken", noted, 2), 5);
  EXPECT_EQ(write_text(pipe.write_end(), "called off", noted, 1), -EINTR);
  EXPECT_EQ(pipe.taken(), "taken");
}

TEST(SystemWriteTest, ARefusedWriteGivesTheErrorNegated) {
  const std::atomic<int> noted{0};
  EXPECT_EQ(write_text(-1, "x", noted, 0), -EBADF);
  const int read_only = open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(write_text(read_only, "x", noted, 0), -EBADF);
  close(read_only);
}

TEST(SystemWriteTest, OnlyTheWindowLeadsToTheCallOffPoint) {
  const auto at = [](const char* label) { return reinterpret_cast<std::uintptr_t>(label); };
  EXPECT_EQ(write_resume_point(at(tqe_write_window)), at(tqe_write_called_off));
  EXPECT_EQ(write_resume_point(at(tqe_write_window_end) - 1), at(tqe_write_called_off));
  for (const std::uintptr_t elsewhere :
       {at(tqe_write_window) - 1, at(tqe_write_window_end), at(tqe_write_called_off), std::uintptr_t{0}}) {
    EXPECT_EQ(write_resume_point(elsewhere), elsewhere);
  }
}

// The handler of the test below: a thread that faults at the routine's first
// instruction is in its window, and is to resume at the call-off point.
void call_off(int /*signal*/, siginfo_t* /*info*/, void* context) { call_off_write(context); }

TEST(SystemWriteTest, AHandlerMovesAThreadInTheWindowToTheCallOff) {
  // The routine's first instruction reads the count; where it cannot, the
  // thread faults there, in the window, and the handler calls the write off
  // through the context that the system gives it, exactly as a handler of a
  // signal that arrived there does. A handler that moved nothing would meet
  // the same fault again and again, until the alarm ends the child.
  EXPECT_EXIT(
      {
        const pipe_ends pipe;
        void* const page = mmap(nullptr, 65536, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        struct sigaction action = {};
        action.sa_sigaction = call_off;
        action.sa_flags = SA_SIGINFO;
        if (page == MAP_FAILED || sigaction(SIGSEGV, &action, nullptr) != 0 ||
            sigaction(SIGBUS, &action, nullptr) != 0) {
          std::_Exit(2);
        }
        alarm(120);
        const auto* const unreadable = static_cast<const std::atomic<int>*>(page);
        const long result = write_text(pipe.write_end(), "never", *unreadable, 0);
        std::_Exit(result == -EINTR && pipe.taken().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace console
