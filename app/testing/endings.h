// Test support: how a run of the program or of the entry harness must end,
// for the entry's tests on every platform. Needs TQE_PROGRAM, TQE_HARNESS and
// TQE_TRANSCRIPT, the paths that the build gives the tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/testing/child_process.h"
#include "app/testing/entry_harness.h"
#include "console/console.h"
#include "console/testing/recording_channel.h"
#include "driver/testqueueexceptions.h"

namespace testing_support {

inline std::string transcript() {
  const std::ifstream in(TQE_TRANSCRIPT, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The transcript's writes, one by one, as the console makes them.
inline std::vector<std::string> transcript_writes() {
  console::recording_channel out;
  console::bind_console(out);
  testqueueexceptions();
  console::close_all_files();
  return out.writes();
}

/// Matches a text that `pattern`, an ECMAScript regular expression, matches
/// whole. GoogleTest's own MatchesRegex reads no `\n` on POSIX systems, and
/// no brackets on Windows.
MATCHER_P(fully_matches, pattern, "matches /" + std::string(pattern) + "/ whole") {
  return std::regex_match(arg, std::regex(pattern));
}

// How one run must end: standard output exactly, standard error matching a
// pattern, status 1. (Against libc++, clang-tidy finds a throw behind the
// implicit members' calls of std::string's, which cannot throw.)
// NOLINTNEXTLINE(bugprone-exception-escape)
struct ending {
  const char* program;  // Harness procedure, or nullptr for the shipped program.
  child_options options;
  std::string out;
  std::string err_pattern;
  std::vector<std::string> arguments = {};
  std::string name = {};  // Where the procedure's name does not tell the case from the others.
};

/// A case's name in a table of endings: its own, or its procedure's.
inline std::string name_of(const ::testing::TestParamInfo<ending>& info) {
  const auto not_in_a_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; };
  std::string name = !info.param.name.empty() ? info.param.name : info.param.program;
  std::ranges::replace_if(name, not_in_a_name, '_');
  return name;
}

/// The tests of a table of endings, each of which runs one and checks how it ended.
class EndingTest : public ::testing::TestWithParam<ending> {};

inline const std::string device_error = R"(\nraised CONSOLE\.DEVICE_ERROR : console\.cc:[0-9]+\n)";
inline const std::string refused_line_end = R"(\nraised PROGRAM_ERROR : console\.cc:[0-9]+\n)";

inline std::string report(const std::string& name, const std::string& message_pattern) {
  return "\\nraised " + name + (message_pattern.empty() ? "" : " : " + message_pattern) + "\\n";
}

inline const std::string unhandled_signal = report("PROGRAM_ERROR", "unhandled signal");

inline child_result run_ending(const ending& e) {
  std::vector<std::string> argv{e.program != nullptr ? TQE_HARNESS : TQE_PROGRAM};
  if (e.program != nullptr) argv.emplace_back(e.program);
  argv.insert(argv.end(), e.arguments.begin(), e.arguments.end());
  return run_child(argv, e.options);
}

inline void expect_ending(const ending& e) {
  const child_result run = run_ending(e);
  EXPECT_EQ(run.start_error, "") << "did not start";
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, e.out);
  EXPECT_THAT(run.err, fully_matches(e.err_pattern));
}

// The location that a report names: "console.cc:123".
inline std::string location_in(const std::string& err) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(err, m, std::regex("console\\.cc:[0-9]+"))) << err;
  return m.empty() ? "" : m.str();
}

/// The major version of the qemu-user that runs the tests' children: 0
/// natively, or where it tells none.
inline int qemu_major_version() {
  static const int version = [] {
    if (!emulated()) return 0;
    std::smatch m;
    const std::string told = run_child({"--version"}).out;
    return std::regex_search(told, m, std::regex("^qemu-[^ ]+ version ([0-9]+)\\.")) ? std::stoi(m.str(1))
                                                                                     : 0;
  }();
  return version;
}

/// Whether machine ending `e` holds here.
inline bool holds_here(const harness::machine_ending& e) {
  if (e.emulated_only && !emulated()) return false;
  return e.before_qemu == 0 || (emulated() && qemu_major_version() < e.before_qemu);
}

/// How the harness's procedure `usual.program` ends the run here, natively
/// or under the emulator: as `usual`, unless this machine's file
/// (entry_harness-<machine>.cc) says otherwise. Nothing where the fault does
/// not happen on this machine, and the run goes on.
inline std::optional<ending> ending_here(ending usual) {
  for (const harness::machine_ending& e : harness::machine_endings()) {
    if (usual.program != std::string_view(e.procedure) || !holds_here(e)) continue;
    if (e.condition == nullptr && e.message == nullptr) return std::nullopt;
    usual.err_pattern = e.condition == nullptr ? e.message : report(e.condition, e.message);
    if (e.out != nullptr) usual.out = e.out;
    return usual;
  }
  return usual;
}

// Whether the code under test runs under AddressSanitizer, which handles
// some faults and limits its own way.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif

// Whether a misaligned access with the alignment-check flag set faults: Wine
// never raises that fault.
#if defined(_WIN32)
constexpr bool alignment_check_faults = false;
#else
constexpr bool alignment_check_faults = true;
#endif

}  // namespace testing_support
