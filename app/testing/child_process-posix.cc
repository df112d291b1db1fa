#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/platform-posix.h"
#include "app/testing/child_process.h"

namespace testing_support {

namespace {

using clock = std::chrono::steady_clock;

struct pipe_ends {
  int read = -1;
  int write = -1;
};

pipe_ends make_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
  return {ends[0], ends[1]};
}

// Shrinks the pipe to one page and fills it but for `room` bytes, leaving
// its writes blocking. Returns how many bytes it put in.
std::size_t fill(const pipe_ends& p, std::size_t room) {
  const int capacity = fcntl(p.write, F_SETPIPE_SZ, 4096);
  if (capacity < 0 || static_cast<std::size_t>(capacity) < room) std::abort();
  const std::string filler(static_cast<std::size_t>(capacity) - room, 'x');
  if (write(p.write, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) std::abort();
  return filler.size();
}

// Leaves `room` bytes free in the pipe and makes a write that does not fit
// fail at once instead of waiting. Returns how many bytes it put in.
std::size_t fill_nearly(const pipe_ends& p, std::size_t room) {
  const std::size_t filled = fill(p, room);
  if (fcntl(p.write, F_SETFL, fcntl(p.write, F_GETFL) | O_NONBLOCK) != 0) std::abort();
  return filled;
}

// The steps by which the child readies itself for its program, as the
// parent names the one that failed.
enum class start_step : std::uint8_t {
  trace,
  block_fault_signals,
  data_limit,
  stack_limit,
  file_limit,
  standard_error,
  standard_output,
  exec,
};

std::string_view name_of(start_step step) {
  switch (step) {
    case start_step::trace: return "ptrace(PTRACE_TRACEME)";
    case start_step::block_fault_signals: return "sigprocmask(SIG_BLOCK)";
    case start_step::data_limit: return "setrlimit(RLIMIT_DATA)";
    case start_step::stack_limit: return "setrlimit(RLIMIT_STACK)";
    case start_step::file_limit: return "setrlimit(RLIMIT_FSIZE)";
    case start_step::standard_error: return "redirecting standard error";
    case start_step::standard_output: return "redirecting standard output";
    case start_step::exec: return "exec";
  }
  return "a step before exec";
}

// What the child reports when a step fails.
struct start_failure {
  start_step step = start_step::exec;
  int error = 0;
};

// In the child: reports the step that failed, with errno, and ends the
// child. A child that went on without the state that the test asked for,
// such as one untraced, would show the test something else, or never end.
[[noreturn]] void fail_start(int start_report, start_step step) {
  const start_failure failure{step, errno};
  // A report is a few bytes, written whole at once; with the parent gone
  // there is nobody left to tell, but an interruption is no reason to give up.
  while (write(start_report, &failure, sizeof failure) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// Makes `fd` the child's descriptor `to`.
void redirect(int fd, int to, int start_report, start_step step) {
  if (fd < 0 || dup2(fd, to) < 0) fail_start(start_report, step);
}

// In the child, between fork and exec: only async-signal-safe calls. A step
// that fails writes what failed to `start_report`, which an exec closes.
[[noreturn]] void exec_child(const std::vector<char*>& args, const child_options& options, pipe_ends out,
                             pipe_ends err, const char* file, int start_report) {
  // The program under test must choose these for itself.
  (void)std::signal(SIGPIPE, SIG_DFL);
  (void)std::signal(SIGXFSZ, SIG_DFL);
  // Refused where the system forbids tracing (a container's seccomp
  // profile, a strict Yama ptrace_scope) or where this process is already
  // traced, as under a debugger or strace.
  if (options.tracer && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    fail_start(start_report, start_step::trace);
  }
  if (options.block_fault_signals) {
    sigset_t faults;
    sigemptyset(&faults);
    for (const platform::fault_signal& s : platform::fault_signals) sigaddset(&faults, s.number);
    if (sigprocmask(SIG_BLOCK, &faults, nullptr) != 0)
      fail_start(start_report, start_step::block_fault_signals);
  }
  if (options.data_limit != 0) {
    const rlimit limit{options.data_limit, options.data_limit};
    if (setrlimit(RLIMIT_DATA, &limit) != 0) fail_start(start_report, start_step::data_limit);
  }
  if (options.stack_limit != 0) {
    const rlimit limit{options.stack_limit, options.stack_limit};
    if (setrlimit(RLIMIT_STACK, &limit) != 0) fail_start(start_report, start_step::stack_limit);
  }
  redirect(err.write, 2, start_report, start_step::standard_error);
  const start_step to_stdout = start_step::standard_output;
  switch (options.stdout_to) {
    case output::captured:
    case output::full:
    case output::stalled:
    case output::pipe_without_reader: redirect(out.write, 1, start_report, to_stdout); break;
    case output::merged: redirect(err.write, 1, start_report, to_stdout); break;
    case output::dev_full:
      redirect(open("/dev/full", O_WRONLY | O_CLOEXEC), 1, start_report, to_stdout);
      break;
    case output::closed: close(1); break;
    case output::read_only:
      redirect(open("/dev/null", O_RDONLY | O_CLOEXEC), 1, start_report, to_stdout);
      break;
    case output::file_limited: {
      const rlimit limit{file_limit, file_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) fail_start(start_report, start_step::file_limit);
      redirect(open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), 1, start_report, to_stdout);
      break;
    }
  }
  execv(args[0], args.data());
  fail_start(start_report, start_step::exec);
}

// Why the child did not start its program, as it reports through
// `start_report`, or nothing once the exec closed the pipe unwritten.
std::string start_error(const pipe_ends& start_report) {
  start_failure failure;
  ssize_t n = 0;
  do {
    n = read(start_report.read, &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  close(start_report.read);
  if (n <= 0) return {};
  if (n != static_cast<ssize_t>(sizeof failure)) return "the child failed before its program started";
  return std::string(name_of(failure.step)) + " failed: " + std::strerror(failure.error);
}

// Whether the process sleeps, as it does when it waits in a write.
bool sleeping(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}

// Waits until the child waits for room in the pipe that `write_fd` writes
// to: the pipe takes no more text, and the child sleeps. Where a pipe stops
// taking text depends on the system's page size and on each write's size,
// so the pipe itself is asked.
bool wait_until_stalled(int write_fd, pid_t pid, clock::time_point deadline) {
  for (;;) {
    pollfd room{.fd = write_fd, .events = POLLOUT, .revents = 0};
    if (poll(&room, 1, 0) == 0 && sleeping(pid)) return true;
    if (clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Threads that send the fault signals to a process in turn until stopped.
class storm {
 public:
  storm(pid_t pid, int senders) {
    for (int i = 0; i < senders; ++i) {
      threads_.emplace_back([this, pid] {
        for (std::size_t n = 0; !stop_.load(std::memory_order_relaxed); ++n) {
          kill(pid, platform::fault_signals[n % std::size(platform::fault_signals)].number);
        }
      });
    }
  }
  storm(const storm&) = delete;
  storm& operator=(const storm&) = delete;
  ~storm() { stop(); }

  // Stops sending before the process is reaped, so that no signal reaches a
  // process that takes its number later.
  void stop() {
    stop_ = true;
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Reads both pipes until they close or the deadline passes, and closes them.
bool collect(int out_fd, int err_fd, std::string& out, std::string& err, clock::time_point deadline) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) {
      for (const pollfd& f : fds) {
        if (f.fd >= 0) close(f.fd);
      }
      return false;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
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

bool emulated() { return !command_for({}).empty(); }

child_result run_child(const std::vector<std::string>& argv, const child_options& options) {
  const std::vector<std::string> command = command_for(argv);
  std::vector<char*> args;
  args.reserve(command.size() + 1);
  for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  char file[] = "/tmp/child-stdout-XXXXXX";
  if (options.stdout_to == output::file_limited) close(mkstemp(file));

  const pipe_ends out = make_pipe();
  const pipe_ends err = make_pipe();
  const pipe_ends start_report = make_pipe();
  const std::size_t filler = options.stderr_nearly_full ? fill_nearly(err, stderr_room) : 0;
  if (options.stdout_to == output::stalled &&
      fcntl(out.write, F_SETPIPE_SZ, static_cast<int>(stalled_capacity)) !=
          static_cast<int>(stalled_capacity)) {
    std::abort();
  }
  const std::size_t out_filler = options.stdout_to == output::full ? fill(out, 0) : 0;
  // Close the only read end before the child starts, so that its writes find no reader.
  if (options.stdout_to == output::pipe_without_reader) close(out.read);
  if (options.stderr_without_reader) close(err.read);

  const clock::time_point deadline = clock::now() + hang_limit;
  // A stalled pipe's write end stays open here until the child is found
  // waiting on it, to ask the pipe whether it takes more.
  const int stalled_end = options.stdout_to == output::stalled ? fcntl(out.write, F_DUPFD_CLOEXEC, 0) : -1;
  const pid_t pid = fork();
  if (pid == 0) exec_child(args, options, out, err, file, start_report.write);
  close(out.write);
  close(err.write);
  close(start_report.write);

  child_result result;
  result.start_error = start_error(start_report);
  result.exec_failed = !result.start_error.empty();
  if (options.tracer && !result.exec_failed) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) std::abort();  // Stopped by its exec.
    options.tracer(pid);
  }
  std::optional<storm> senders;
  const int out_fd = options.stdout_to == output::pipe_without_reader ? -1 : out.read;
  if (options.stdout_to == output::stalled) {
    result.timed_out = !wait_until_stalled(stalled_end, pid, deadline);
    close(stalled_end);
    if (!result.timed_out && options.signal_when_stalled != 0) kill(pid, options.signal_when_stalled);
    if (!result.timed_out && options.storm_senders != 0) senders.emplace(pid, options.storm_senders);
  }
  // A nearly full standard error is read only once the child has ended, so
  // that its room stays as it was.
  const int err_fd = options.stderr_nearly_full || options.stderr_without_reader ? -1 : err.read;
  if ((options.stdout_to == output::stalled || options.stdout_to == output::full) && err_fd >= 0) {
    // The reader stays stalled until the child has ended, which closes its
    // standard error: what the child does meanwhile cannot depend on when
    // this process gets to read.
    result.timed_out = !collect(-1, err_fd, result.out, result.err, deadline) || result.timed_out;
    if (result.timed_out) kill(pid, SIGKILL);
    result.timed_out = !collect(out_fd, -1, result.out, result.err, deadline) || result.timed_out;
  } else {
    result.timed_out = !collect(out_fd, err_fd, result.out, result.err, deadline) || result.timed_out;
  }
  if (result.timed_out) kill(pid, SIGKILL);
  if (senders) senders->stop();
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (options.stderr_nearly_full) {
    std::string unused;
    (void)collect(-1, err.read, unused, result.err, clock::now() + hang_limit);
    result.err.erase(0, filler);
  }
  result.out.erase(0, out_filler);

  if (options.stdout_to == output::file_limited) {
    const std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    result.out = content.str();
    unlink(file);
  }
  return result;
}

}  // namespace testing_support
