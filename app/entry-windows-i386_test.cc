// The ways a run ends that only 32-bit Windows has: its faults go down the
// thread's chain of handler records, at whose head the entry links the fault
// handler's own.
#include <gtest/gtest.h>

#include "app/testing/endings.h"

namespace {

using namespace testing_support;  // The tests' own vocabulary.

TEST(EntryWindowsI386Test, TheFaultHandlerHeadsTheThreadsChainWhileTheProgramRuns) {
  // Its record lies in the entry's frame, above the procedure's, with the
  // records that were there before it behind it; and a fault reaches it.
  expect_ending({"handler-chain",
                 {},
                 "head: the fault handler\n"
                 "in a frame that runs this procedure\n"
                 "then the system's records, up the stack to the chain's end\n",
                 report("PROGRAM_ERROR", "EXCEPTION_ACCESS_VIOLATION")});
}

}  // namespace
