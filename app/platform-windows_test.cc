/*
 * Runs the classifier over a table of exception codes and addresses, then checks which codes count
 * as faults at all. The verdict on an access violation turns on whether memory 4096 bytes higher
 * can be read, so the first test lays out real pages before it builds the table and releases them
 * after the loop. Rows with other codes pass address 0, since the address has meaning only for an
 * access violation.
 */
#include "app/platform-windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

namespace platform {
namespace {

// Joins the condition's name and the message, so that one comparison checks both, by content and
// not by pointer.
std::string verdict_of(std::uint32_t code, std::uintptr_t address) {
  const fault_verdict v = classify_exception(code, address);
  return std::string(v.condition->full_name()) + " : " + v.message;
}

TEST(ClassifyExceptionTest, MapsEachCodeToItsConditionAndMessage) {
  // Two pages: the first inaccessible, the second readable; and one page
  // whose page above is not there at all.
  auto* pages = static_cast<char*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY));
  ASSERT_NE(pages, nullptr);
  // VirtualProtect fails when it has nowhere to store the old protection, so this is needed though
  // its value goes unused.
  DWORD previous = 0;
  ASSERT_TRUE(VirtualProtect(pages, 4096, PAGE_NOACCESS, &previous));
  // Allocations start on a 64 KiB boundary, so offset 16 is a multiple of 4 and offset 18, used
  // below, is not; 16 + 4096 = 4112 falls in the readable second page.
  const auto below_readable = reinterpret_cast<std::uintptr_t>(pages) + 16;
  // Offset 4112 + 4096 = 8208 lies past the 8192 bytes committed.
  const auto below_missing = reinterpret_cast<std::uintptr_t>(pages) + 4096 + 16;

  struct exception_case {
    std::uint32_t code;
    std::uintptr_t address;
    const char* verdict;
  };
  const exception_case cases[] = {
      {EXCEPTION_ACCESS_VIOLATION, below_readable,
       "STORAGE_ERROR : stack overflow (or erroneous memory access)"},
      {EXCEPTION_ACCESS_VIOLATION, below_readable + 2, "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION"},
      {EXCEPTION_ACCESS_VIOLATION, below_missing, "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION"},
      {EXCEPTION_ACCESS_VIOLATION, 0, "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION"},
      {EXCEPTION_STACK_OVERFLOW, 0, "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW"},
      {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, 0, "CONSTRAINT_ERROR : EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {EXCEPTION_DATATYPE_MISALIGNMENT, 0, "CONSTRAINT_ERROR : EXCEPTION_DATATYPE_MISALIGNMENT"},
      {EXCEPTION_FLT_DENORMAL_OPERAND, 0, "CONSTRAINT_ERROR : EXCEPTION_FLT_DENORMAL_OPERAND"},
      {EXCEPTION_FLT_DIVIDE_BY_ZERO, 0, "CONSTRAINT_ERROR : EXCEPTION_FLT_DIVIDE_BY_ZERO"},
      {EXCEPTION_FLT_INVALID_OPERATION, 0, "CONSTRAINT_ERROR : EXCEPTION_FLT_INVALID_OPERATION"},
      {EXCEPTION_FLT_OVERFLOW, 0, "CONSTRAINT_ERROR : EXCEPTION_FLT_OVERFLOW"},
      {EXCEPTION_FLT_UNDERFLOW, 0, "CONSTRAINT_ERROR : EXCEPTION_FLT_UNDERFLOW"},
      {EXCEPTION_INT_DIVIDE_BY_ZERO, 0, "CONSTRAINT_ERROR : EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {EXCEPTION_INT_OVERFLOW, 0, "CONSTRAINT_ERROR : EXCEPTION_INT_OVERFLOW"},
      {EXCEPTION_FLT_STACK_CHECK, 0, "PROGRAM_ERROR : EXCEPTION_FLT_STACK_CHECK"},
      {EXCEPTION_INVALID_DISPOSITION, 0, "PROGRAM_ERROR : EXCEPTION_INVALID_DISPOSITION"},
      {EXCEPTION_NONCONTINUABLE_EXCEPTION, 0, "PROGRAM_ERROR : EXCEPTION_NONCONTINUABLE_EXCEPTION"},
      {EXCEPTION_PRIV_INSTRUCTION, 0, "PROGRAM_ERROR : EXCEPTION_PRIV_INSTRUCTION"},
      {EXCEPTION_SINGLE_STEP, 0, "PROGRAM_ERROR : EXCEPTION_SINGLE_STEP"},
      {EXCEPTION_BREAKPOINT, 0, "PROGRAM_ERROR : unhandled signal"},
      {EXCEPTION_ILLEGAL_INSTRUCTION, 0, "PROGRAM_ERROR : unhandled signal"},
      {0xE0000042, 0, "PROGRAM_ERROR : unhandled signal"},
  };
  for (const exception_case& c : cases)
    EXPECT_EQ(verdict_of(c.code, c.address), c.verdict) << std::hex << c.code;
  VirtualFree(pages, 0, MEM_RELEASE);
}

TEST(ClassifyExceptionTest, LetsCodesThatAreNoFaultsPass) {
  // Each C++ throw of this compiler's runtime, and a debugger's message.
  for (const std::uint32_t code : {0x20474343U, 0x21474343U, 0x40010006U})
    EXPECT_FALSE(is_fault(code)) << code;
  // The top two bits give the severity: 11, an error, in 0xC0000005 and 0xE0000042, and 10, a
  // warning, in 0x80000004.
  for (const std::uint32_t code : {0xC0000005U, 0x80000004U, 0xE0000042U})
    EXPECT_TRUE(is_fault(code)) << code;
}

}  // namespace
}  // namespace platform
