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
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/platform-posix.h"
#include "app/testing/child_process.h"
#include "console/testing/pipe-posix.h"

namespace testing_support {

namespace {

using clock = std::chrono::steady_clock;
using console::pipe_ends;

// Shrinks the pipe to one page and fills it but for `room` bytes, leaving
// its writes blocking. Returns how many bytes it put in.
std::size_t fill(const pipe_ends& p, std::size_t room) {
  const std::size_t capacity = p.resize(4096);
  if (capacity < room) std::abort();
  const std::string filler(capacity - room, 'x');
  if (write(p.write_end(), filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) std::abort();
  return filler.size();
}

// When this process reads what the child writes to one of its streams.
enum class reading : std::uint8_t {
  while_it_runs,
  // Only once the child has ended, so that the pipe stays as it was set up,
  // full or nearly full, whenever this process would get to read.
  once_it_has_ended,
  never,
};

// One of the child's standard streams: what the child is given, how this
// process reads it, and what is not the child's in what it reads.
struct stream_plan {
  int child_end = -1;                // The child's stream is this descriptor, or
  const char* child_path = nullptr;  // this file, opened with `child_flags`;
  int child_flags = 0;               // with neither, it is closed.
  rlim_t file_size_limit = 0;        // The child's file-size limit, where not 0.
  int read_end = -1;
  reading when = reading::while_it_runs;
  std::size_t filler = 0;              // Put in before the child started.
  bool awaits_stall = false;           // The run goes on once the child waits on a full pipe.
  const char* content_file = nullptr;  // Where set, what the child wrote is this file's content.
};

// Standard output as `mode` asks: each mode is set up here and nowhere else.
stream_plan plan_output(output mode, pipe_ends& out, const pipe_ends& err, const std::string& file) {
  stream_plan p{.child_end = out.write_end(), .read_end = out.read_end()};
  switch (mode) {
    case output::captured: break;
    case output::merged: p = {.child_end = err.write_end(), .when = reading::never}; break;
    case output::dev_full:
      p = {.child_path = "/dev/full", .child_flags = O_WRONLY, .when = reading::never};
      break;
    case output::closed: p = {.when = reading::never}; break;
    case output::read_only:
      p = {.child_path = "/dev/null", .child_flags = O_RDONLY, .when = reading::never};
      break;
    // The only read end goes before the child starts, so that its writes find no reader.
    case output::pipe_without_reader:
      out.close_read();
      p = {.child_end = out.write_end(), .when = reading::never};
      break;
    case output::file_limited:
      p = {.child_path = file.c_str(),
           .child_flags = O_WRONLY | O_CREAT | O_TRUNC,
           .file_size_limit = file_limit,
           .when = reading::never,
           .content_file = file.c_str()};
      break;
    // Its write end stays open here until the child is found waiting on it,
    // to ask the pipe whether it takes more.
    case output::stalled:
      if (out.resize(stalled_capacity) != stalled_capacity) std::abort();
      p.when = reading::once_it_has_ended;
      p.awaits_stall = true;
      break;
    case output::full:
      p.filler = fill(out, 0);
      p.when = reading::once_it_has_ended;
      break;
  }
  return p;
}

// Standard error as `mode` asks.
stream_plan plan_error(error_output mode, pipe_ends& err) {
  stream_plan p{.child_end = err.write_end(), .read_end = err.read_end()};
  switch (mode) {
    case error_output::captured: break;
    // A write that does not fit fails at once instead of waiting.
    case error_output::nearly_full:
      p.filler = fill(err, stderr_room);
      if (fcntl(err.write_end(), F_SETFL, fcntl(err.write_end(), F_GETFL) | O_NONBLOCK) != 0) std::abort();
      p.when = reading::once_it_has_ended;
      break;
    case error_output::without_reader:
      err.close_read();
      p = {.child_end = err.write_end(), .when = reading::never};
      break;
  }
  return p;
}

// The steps by which the child readies itself for its program, as the
// parent names the one that failed.
enum class start_step : std::uint8_t {
  trace,
  file_limit,
  standard_error,
  standard_output,
  own,  // One of the test's own, child_options::before_exec.
  exec,
};

// The name of `step`; of the test's own step `own`, where it is one.
std::string_view name_of(start_step step, const child_options& options, std::size_t own) {
  switch (step) {
    case start_step::trace: return "ptrace(PTRACE_TRACEME)";
    case start_step::file_limit: return "setrlimit(RLIMIT_FSIZE)";
    case start_step::standard_error: return "redirecting standard error";
    case start_step::standard_output: return "redirecting standard output";
    case start_step::own:
      if (own < options.before_exec.size()) return options.before_exec[own].name;
      break;
    case start_step::exec: return "exec";
  }
  return "a step before exec";
}

// What the child reports when a step fails.
struct start_failure {
  start_step step = start_step::exec;
  std::size_t own = 0;
  int error = 0;
};

// In the child: reports the step that failed, with errno, and ends the
// child. A child that went on without the state that the test asked for,
// such as one untraced, would show the test something else, or never end.
[[noreturn]] void fail_start(int start_report, start_step step, std::size_t own = 0) {
  const start_failure failure{step, own, errno};
  // A report is a few bytes, written whole at once; with the parent gone
  // there is nobody left to tell, but an interruption is no reason to give up.
  while (write(start_report, &failure, sizeof failure) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// In the child: makes its descriptor `to` what `p` says.
void give(const stream_plan& p, int to, int start_report, start_step step) {
  int from = p.child_end;
  if (p.child_path != nullptr) from = open(p.child_path, p.child_flags | O_CLOEXEC, 0600);
  if (from < 0 && p.child_path == nullptr) {
    close(to);
    return;
  }
  if (from < 0 || dup2(from, to) < 0) fail_start(start_report, step);
  const rlimit limit{p.file_size_limit, p.file_size_limit};
  if (p.file_size_limit != 0 && setrlimit(RLIMIT_FSIZE, &limit) != 0)
    fail_start(start_report, start_step::file_limit);
}

// In the child, between fork and exec: only async-signal-safe calls. A step
// that fails writes what failed to `start_report`, which an exec closes.
[[noreturn]] void exec_child(const std::vector<char*>& args, const child_options& options,
                             const stream_plan& out, const stream_plan& err, int start_report) {
  // The program under test must choose these for itself.
  (void)std::signal(SIGPIPE, SIG_DFL);
  (void)std::signal(SIGXFSZ, SIG_DFL);
  // Refused where the system forbids tracing (a container's seccomp
  // profile, a strict Yama ptrace_scope) or where this process is already
  // traced, as under a debugger or strace.
  if (options.tracer && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    fail_start(start_report, start_step::trace);
  }
  give(err, STDERR_FILENO, start_report, start_step::standard_error);
  give(out, STDOUT_FILENO, start_report, start_step::standard_output);
  // Last, so that a filter of the test's own refuses nothing of the above.
  for (std::size_t n = 0; n < options.before_exec.size(); ++n) {
    if (!options.before_exec[n].take()) fail_start(start_report, start_step::own, n);
  }
  execv(args[0], args.data());
  fail_start(start_report, start_step::exec);
}

// Why the child did not start its program, as it reports through
// `start_report`, or nothing once the exec closed the pipe unwritten.
std::string start_error(const pipe_ends& start_report, const child_options& options) {
  start_failure failure;
  ssize_t n = 0;
  do {
    n = read(start_report.read_end(), &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return {};
  if (n != static_cast<ssize_t>(sizeof failure)) return "the child failed before its program started";
  return std::string(name_of(failure.step, options, failure.own)) +
         " failed: " + std::strerror(failure.error);
}

// Threads that send the fault signals to a process in turn, `storm_length`
// each, or until stopped.
class storm {
 public:
  storm(pid_t pid, int senders) {
    for (int i = 0; i < senders; ++i) {
      threads_.emplace_back([this, pid] {
        for (std::size_t n = 0; n < storm_length && !stop_.load(std::memory_order_relaxed); ++n) {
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

// Reads each stream that `plans` reads `when` into its sink until every one
// of them has closed; false where the deadline passed first.
bool collect(const stream_plan (&plans)[2], std::string* const (&sinks)[2], reading when,
             clock::time_point deadline) {
  pollfd fds[2];
  for (int i = 0; i < 2; ++i) fds[i] = {plans[i].when == when ? plans[i].read_end : -1, POLLIN, 0};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) return false;
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        fds[i].fd = -1;
      }
    }
  }
  return true;
}

// Reaps the child, killing it first where it runs past the deadline, and
// sets `status` as waitpid gives it. Returns whether it ended in time.
bool reap(pid_t pid, clock::time_point deadline, int& status) {
  for (;;) {
    const pid_t waited = waitpid(pid, &status, WNOHANG);
    if (waited == pid || (waited < 0 && errno != EINTR)) return true;
    if (clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The content of `path`, which then goes.
std::string take_file(const char* path) {
  const std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  unlink(path);
  return content.str();
}

// The command that starts `argv`: in a cross build the programs under test
// are the target's, and start through the emulator that runs the tests.
std::vector<std::string> command_for(const std::vector<std::string>& argv) {
  std::vector<std::string> command{TQE_EMULATOR};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

}  // namespace

child_step block_fault_signals() {
  return {"sigprocmask(SIG_BLOCK)", [] {
            sigset_t faults;
            sigemptyset(&faults);
            for (const platform::fault_signal& s : platform::fault_signals) sigaddset(&faults, s.number);
            return sigprocmask(SIG_BLOCK, &faults, nullptr) == 0;
          }};
}

child_step data_limit(rlim_t bytes) {
  return {"setrlimit(RLIMIT_DATA)", [bytes] {
            const rlimit limit{bytes, bytes};
            return setrlimit(RLIMIT_DATA, &limit) == 0;
          }};
}

child_step stack_limit(rlim_t bytes) {
  return {"setrlimit(RLIMIT_STACK)", [bytes] {
            const rlimit limit{bytes, bytes};
            return setrlimit(RLIMIT_STACK, &limit) == 0;
          }};
}

bool emulated() { return !command_for({}).empty(); }

child_result run_child(const std::vector<std::string>& argv, const child_options& options) {
  const std::vector<std::string> command = command_for(argv);
  std::vector<char*> args;
  args.reserve(command.size() + 1);
  for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::string file;
  if (options.stdout_to == output::file_limited) {
    char name[] = "/tmp/child-stdout-XXXXXX";
    close(mkstemp(name));
    file = name;
  }
  pipe_ends out;
  pipe_ends err;
  pipe_ends start_report;
  if (!out.made() || !err.made() || !start_report.made()) std::abort();
  const stream_plan plans[2] = {plan_output(options.stdout_to, out, err, file),
                                plan_error(options.stderr_to, err)};
  const stream_plan& out_plan = plans[0];

  const clock::time_point deadline = clock::now() + hang_limit;
  const pid_t pid = fork();
  if (pid == 0) exec_child(args, options, out_plan, plans[1], start_report.write_end());
  if (!out_plan.awaits_stall) out.close_write();
  err.close_write();
  start_report.close_write();

  child_result result;
  result.start_error = start_error(start_report, options);
  result.exec_failed = !result.start_error.empty();
  if (options.tracer && !result.exec_failed) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) std::abort();  // Stopped by its exec.
    options.tracer(pid);
  }
  std::optional<storm> senders;
  if (out_plan.awaits_stall) {
    result.timed_out = !out.wait_until_writer_waits(pid, deadline);
    out.close_write();
    if (!result.timed_out && options.signal_when_stalled != 0) kill(pid, options.signal_when_stalled);
    if (!result.timed_out && options.storm_senders != 0) senders.emplace(pid, options.storm_senders);
  }
  std::string* const sinks[2] = {&result.out, &result.err};
  result.timed_out = !collect(plans, sinks, reading::while_it_runs, deadline) || result.timed_out;
  if (result.timed_out) kill(pid, SIGKILL);
  if (senders) senders->stop();
  int status = -1;  // Neither exited nor signalled, where the child cannot be reaped.
  result.timed_out = !reap(pid, deadline, status) || result.timed_out;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Read once the child has ended, what it wrote is all there is.
  (void)collect(plans, sinks, reading::once_it_has_ended, clock::now() + hang_limit);
  for (int i = 0; i < 2; ++i) {
    sinks[i]->erase(0, plans[i].filler);
    if (plans[i].content_file != nullptr) *sinks[i] = take_file(plans[i].content_file);
  }
  return result;
}

}  // namespace testing_support
