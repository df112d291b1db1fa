/*
 * Runs a program as a child process and collects what it writes to standard output and standard
 * error, with how it ended. The parent makes both pipes before the fork; the child puts them in
 * place of descriptors 1 and 2 and execs, while the parent polls the read ends until both are
 * finished or the time is up. Only then is the child reaped and its status decoded.
 */
#include "app/child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace testing_support {

namespace {

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const std::vector<char*>& args, output stdout_to, int out_pipe[2],
                             int err_pipe[2]) {
  (void)std::signal(SIGPIPE, SIG_DFL);  // The program under test chooses for itself.
  dup2(err_pipe[1], 2);
  switch (stdout_to) {
    case output::captured:
    case output::pipe_without_reader: dup2(out_pipe[1], 1); break;
    case output::dev_full: {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
      close(full);
      break;
    }
    case output::closed: close(1); break;
  }
  for (int* p : {out_pipe, err_pipe}) {
    close(p[0]);
    close(p[1]);
  }
  execv(args[0], args.data());
  // Reached only when the exec fails; the parent sees an ordinary exit with status 127.
  _exit(127);
}

}  // namespace

child_result run_child(const std::vector<std::string>& argv, output stdout_to, double seconds) {
  // Built before the fork, since allocating is not async-signal-safe; the pointers borrow the
  // strings of argv.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
  // Close the only read end before the child starts, so that its writes find no reader.
  if (stdout_to == output::pipe_without_reader) close(out_pipe[0]);

  const pid_t pid = fork();
  if (pid == 0) exec_child(args, stdout_to, out_pipe, err_pipe);
  // While the parent held a write end, its reads would never reach end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);

  child_result result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  pollfd fds[2] = {{stdout_to == output::pipe_without_reader ? -1 : out_pipe[0], POLLIN, 0},
                   {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // Truncated to whole milliseconds: with 0.9 ms left the count is 0, and the run times out.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        // End of file or a read error: poll skips an entry whose descriptor is -1, and the loop
        // ends once both are.
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (const pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace testing_support
