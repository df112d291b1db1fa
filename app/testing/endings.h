// Test support: how a run of the program or of the entry harness must end,
// for the entry's tests on every platform. Needs TQE_PROGRAM, TQE_HARNESS and
// TQE_TRANSCRIPT, the paths that the build gives the tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/testing/child_process.h"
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

// Whether an integer division by zero traps: 64-bit ARM, RISC-V, PowerPC and
// LoongArch give a result instead, and the run goes on. (GCC checks the
// divisor on LoongArch only in unoptimised builds, which the tests are not.)
#if defined(__aarch64__) || defined(__riscv) || defined(__powerpc__) || defined(__loongarch__)
constexpr bool division_traps = false;
#else
constexpr bool division_traps = true;
#endif

// Whether the machine is MIPS, some of whose faults qemu-user raises as
// other signals than Linux does.
#if defined(__mips__)
constexpr bool mips = true;
#else
constexpr bool mips = false;
#endif

// How a division by zero that traps ends the run. MIPS traps through a
// conditional trap (teq with code 7), which Linux raises as SIGFPE with
// FPE_INTDIV, and qemu-user (7.2 and 10.0 alike) as a SIGTRAP that names no
// fault.
inline std::string division_by_zero_report() {
  if (mips && emulated()) return unhandled_signal;
  return report("CONSTRAINT_ERROR", "EXCEPTION_INT_DIVIDE_BY_ZERO");
}

// How a read of a word at an odd unmapped address ends the run: a bad
// access. MIPS checks the alignment first; Linux then emulates the read by
// default, which faults as a bad access, but qemu-user raises SIGBUS with
// BUS_ADRALN, a misaligned access.
inline std::string odd_address_report() {
  if (mips && emulated()) return report("CONSTRAINT_ERROR", "EXCEPTION_DATATYPE_MISALIGNMENT");
  return report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION");
}

// How a trap (__builtin_trap) ends the run: its signal names no fault. On
// LoongArch, GCC from version 16 on, like Clang, makes the trap amswap.w $r0,
// $r1, $r0, a swap whose destination is its address register, which the
// processor refuses as no instruction (SIGILL); qemu-user (11.1) carries it
// out as a swap at address 0, a bad access. Older GCCs make it break 0.
#if defined(__loongarch__) && (defined(__clang__) || __GNUC__ >= 16)
constexpr bool trap_is_a_refused_swap = true;
#else
constexpr bool trap_is_a_refused_swap = false;
#endif

inline std::string trap_report() {
  if (trap_is_a_refused_swap && emulated()) return report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION");
  return unhandled_signal;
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
