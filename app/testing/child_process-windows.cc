#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/child_process.h"

namespace testing_support {

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "run_child: %s (error %lu)\n", what, GetLastError());
  std::abort();
}

// Owns one handle; the child's ends are closed as soon as the child has its own.
class handle {
 public:
  handle() = default;
  explicit handle(HANDLE h) : h_(h) {}
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  ~handle() { close(); }

  [[nodiscard]] HANDLE get() const { return h_; }
  HANDLE reset(HANDLE h) {
    close();
    return h_ = h;
  }
  void close() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

struct pipe_ends {
  handle read;
  handle write;  // Inherited by the child.
};

void make_pipe(pipe_ends& p) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (CreatePipe(&read, &write, &inherited, 0) == 0) fail("CreatePipe");
  if (SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0) == 0) fail("SetHandleInformation");
  p.read.reset(read);
  p.write.reset(write);
}

// `path` opened for the child with `access` only.
HANDLE open_inherited(const char* path, DWORD access) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE h = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail(path);
  return h;
}

// The programs under test are named by the build's paths. Wine shows the
// build machine's root as drive Z:, so a POSIX absolute path becomes one there.
std::string windows_path(std::string path) {
  if (path.starts_with('/')) path.insert(0, "Z:");
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Quotes `arg` so that the child's C runtime splits the command line back into
// exactly this argument: backslashes are literal except before a quote.
void append_quoted(std::string& line, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote, and the quote itself, are escaped.
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  // Doubled, they stay backslashes before the closing quote.
  line.append(2 * backslashes, '\\');
  line += '"';
}

std::string command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    append_quoted(line, arg);
  }
  return line;
}

// Reads the pipe until every write end is closed.
void drain(HANDLE pipe, std::string& sink) {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) != 0 && n > 0) sink.append(buffer, n);
}

// The child's text streams write each LF as CR LF.
std::string as_written(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

}  // namespace

// Every program under test starts as a Windows process, which under Wine
// takes far longer than a fork and exec.
bool emulated() { return true; }

child_result run_child(const std::vector<std::string>& argv, const child_options& options) {
  pipe_ends out;
  pipe_ends err;
  make_pipe(out);
  make_pipe(err);
  const handle input(open_inherited("NUL", GENERIC_READ));
  handle other;  // Standard output when it is neither pipe.
  HANDLE child_out = out.write.get();
  switch (options.stdout_to) {
    case output::captured: break;
    case output::merged: child_out = err.write.get(); break;
    // No handle at all, as a parent that has no standard output itself passes on.
    case output::closed: child_out = nullptr; break;
    case output::read_only: child_out = other.reset(open_inherited("NUL", GENERIC_READ)); break;
    // Wine opens the build machine's device as a file of its drive Z:.
    case output::dev_full: child_out = other.reset(open_inherited("Z:\\dev\\full", GENERIC_WRITE)); break;
    // The only read end goes before the child starts, so that its writes find no reader.
    case output::pipe_without_reader: out.read.close(); break;
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = child_out;
  startup.hStdError = err.write.get();

  std::vector<std::string> args = argv;
  args.at(0) = windows_path(args[0]);
  std::string line = command_line(args);
  PROCESS_INFORMATION process{};
  // A child inherits the error mode: no error box waits on a child that crashes.
  const UINT error_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // Without a console of its own: a child given a new console, even a hidden
  // one, gets a handle to it for each standard handle given as none, where
  // its writes would go unseen instead of being refused. Wine 10 does the
  // same for one given as INVALID_HANDLE_VALUE, which Windows passes on as it is.
  const BOOL started = CreateProcessA(args[0].c_str(), line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                                      nullptr, nullptr, &startup, &process);
  SetErrorMode(error_mode);
  if (started == 0) fail(args[0].c_str());
  const handle child(process.hProcess);
  const handle thread(process.hThread);
  // From here the child's ends are the child's alone: a pipe ends when it exits.
  out.write.close();
  err.write.close();
  other.close();

  child_result result;
  std::thread out_reader;
  if (out.read.get() != nullptr) out_reader = std::thread(drain, out.read.get(), std::ref(result.out));
  std::thread err_reader(drain, err.read.get(), std::ref(result.err));

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(hang_limit).count();
  if (WaitForSingleObject(child.get(), static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(child.get(), 1);
    WaitForSingleObject(child.get(), INFINITE);
  } else {
    DWORD status = 0;
    if (GetExitCodeProcess(child.get(), &status) != 0) result.status = static_cast<int>(status);
  }
  if (out_reader.joinable()) out_reader.join();
  err_reader.join();

  if (!options.raw) {
    result.out = as_written(result.out);
    result.err = as_written(result.err);
  }
  return result;
}

}  // namespace testing_support
