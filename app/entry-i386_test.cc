// The ways a run can end that only 32-bit x86 has: faults taken with the
// alignment-check flag set, which the program's own code never expects.
#include <gtest/gtest.h>

#include "app/testing/endings.h"

namespace {

using namespace testing_support;  // The tests' own vocabulary.

TEST(EntryI386Test, TheHandlerRunsWithTheAlignmentCheckFlagClear) {
  // The fault's own report is written with the flag clear, wherever it runs.
  // Natively, a handler that kept the flag could also fault again at a
  // misaligned access of its own, and end with no report.
  expect_ending({"fault-with-alignment-check",
                 {},
                 "",
                 "alignment check off\n" + report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")});
}

TEST(EntryI386Test, AMisalignedAccessWithTheAlignmentCheckFlagSet) {
  if (alignment_check_faults && !emulated()) {
    expect_ending({"misaligned-with-alignment-check",
                   {},
                   "",
                   report("CONSTRAINT_ERROR", "EXCEPTION_DATATYPE_MISALIGNMENT")});
    return;
  }
  // qemu-user keeps the flag but checks no alignment, and Wine raises no such
  // fault: the read goes through, and the run ends normally.
  const child_result run = run_ending({"misaligned-with-alignment-check", {}, "", ""});
  EXPECT_EQ(run.out, "read through\n");
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

}  // namespace
