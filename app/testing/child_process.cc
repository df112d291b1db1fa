/*
 * Starts a program with its output wired as a test asks, and returns what it wrote and how it
 * ended. run_child builds the argument list before fork; the child then only rearranges
 * descriptors and limits and execs, while the parent drops its write ends, drains the pipes under
 * a deadline and reaps the child. A child past the deadline is killed before that wait, and a
 * file-limited one has its output read back from the file after it.
 */
#include "app/testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace {

struct pipe_ends {
  int read = -1;
  int write = -1;
};

pipe_ends make_pipe() {
  int ends[2];
  // Close-on-exec makes the original ends vanish at exec, so the program holds only the copies
  // that dup2 makes, which do not inherit the flag.
  if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
  return {ends[0], ends[1]};
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const std::vector<char*>& args, output stdout_to, pipe_ends out, pipe_ends err,
                             const char* file) {
  // The program under test must choose these for itself.
  (void)std::signal(SIGPIPE, SIG_DFL);
  (void)std::signal(SIGXFSZ, SIG_DFL);
  dup2(err.write, 2);
  switch (stdout_to) {
    case output::captured:
    case output::pipe_without_reader: dup2(out.write, 1); break;
    case output::merged: dup2(err.write, 1); break;
    case output::dev_full: dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), 1); break;
    case output::closed: close(1); break;
    case output::file_limited: {
      // A write that crosses the limit is cut short: 60 bytes at offset 60 store 40. The next one
      // raises SIGXFSZ, whose default action ends the child.
      const rlimit limit{file_limit, file_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
      dup2(open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), 1);
      break;
    }
  }
  execv(args[0], args.data());
  // Reached only when execv fails; _exit skips the exit handlers and stdio buffers that fork
  // copied from the parent.
  _exit(127);
}

// Reads both pipes until they close or the deadline passes, and closes them.
bool collect(int out_fd, int err_fd, std::string& out, std::string& err, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      for (const pollfd& f : fds) {
        if (f.fd >= 0) close(f.fd);
      }
      return false;
    }
    // An interrupted poll is retried with the time left worked out anew, so signals do not stretch
    // the deadline.
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data also counts as an event: read then returns 0, which closes that
      // end. poll skips a negative descriptor and clears its revents.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  return true;
}

// The command that starts `argv`: in a cross build the programs under test
// are the target's, and start through the emulator that runs the tests.
std::vector<std::string> command_for(const std::vector<std::string>& argv) {
  std::vector<std::string> command{TQE_EMULATOR};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

}  // namespace

child_result run_child(const std::vector<std::string>& argv, output stdout_to, double seconds) {
  const std::vector<std::string> command = command_for(argv);
  std::vector<char*> args;
  args.reserve(command.size() + 1);
  // The pointers borrow from `command`, which must stay unchanged until the child has been forked.
  for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  char file[] = "/tmp/child-stdout-XXXXXX";
  if (stdout_to == output::file_limited) close(mkstemp(file));

  const pipe_ends out = make_pipe();
  const pipe_ends err = make_pipe();
  // Close the only read end before the child starts, so that its writes find no reader.
  if (stdout_to == output::pipe_without_reader) close(out.read);

  const pid_t pid = fork();
  if (pid == 0) exec_child(args, stdout_to, out, err, file);
  // While the parent holds a write end, the pipe never reports end of file, and collect would run
  // to its deadline.
  close(out.write);
  close(err.write);

  child_result result;
  const int out_fd = stdout_to == output::pipe_without_reader ? -1 : out.read;
  result.timed_out = !collect(out_fd, err.read, result.out, result.err, seconds);
  if (result.timed_out) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);

  if (stdout_to == output::file_limited) {
    const std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    result.out = content.str();
    unlink(file);
  }
  return result;
}

}  // namespace testing_support
