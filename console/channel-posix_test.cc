#include <gtest/gtest.h>
#include <signal.h>  // sigaction is POSIX only.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/channel.h"
#include "console/testing/pipe-posix.h"

namespace console {
namespace {

// Text in which a byte lost or repeated anywhere shows: numbered lines.
std::string numbered_lines(std::size_t size) {
  std::string text;
  for (int n = 0; text.size() < size; ++n) text += std::to_string(n) + "\n";
  text.resize(size);
  return text;
}

volatile std::sig_atomic_t interruptions = 0;

// Ends the test's child with the reason why it failed, for the test to show.
[[noreturn]] void fail(const char* why) {
  std::fputs(why, stderr);
  std::_Exit(1);
}

TEST(ChannelPosixTest, AWriteCutShortBySignalCarriesOnWhereItStopped) {
  // Standard output is a pipe of one page that a reader process leaves full
  // until the write waits, then interrupts with a signal that asks nothing
  // of the run, as a job-control or timer signal would: the system call
  // returns what went out so far, and the channel writes the rest from
  // there, whole, as the reader then takes it.
  EXPECT_EXIT(
      {
        pipe_ends pipe;
        const std::size_t capacity = pipe.resize(4096);
        struct sigaction counting = {};
        counting.sa_handler = [](int) { interruptions = interruptions + 1; };
        if (!pipe.made() || capacity == 0 || sigaction(SIGUSR1, &counting, nullptr) != 0 ||
            dup2(pipe.write_end(), STDOUT_FILENO) < 0) {
          fail("no pipe for standard output, or no handler");
        }
        const std::string text = numbered_lines(3 * capacity + 123);
        const pid_t writer = getpid();
        const pid_t reader = fork();
        if (reader == 0) {
          // A guard against a hang only: minutes.
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
          if (!pipe.wait_until_writer_waits(writer, deadline) || kill(writer, SIGUSR1) != 0) {
            fail("the write never waited");
          }
          pipe.close_write();
          close(STDOUT_FILENO);
          std::string taken;
          char buffer[4096];
          for (ssize_t n = 0; (n = read(pipe.read_end(), buffer, sizeof buffer)) > 0;)
            taken.append(buffer, static_cast<std::size_t>(n));
          if (taken != text) fail("the reader took other text than was written");
          std::_Exit(0);
        }
        const std::size_t written = process_output().write(text);
        close(STDOUT_FILENO);
        pipe.close_write();
        int status = 0;
        waitpid(reader, &status, 0);
        if (written != text.size()) fail("the channel did not write the whole text");
        if (interruptions != 1) fail("the signal did not come once");
        std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace console
