// Test support: machines whose faults the shared procedures cover.
#include "app/testing/entry_harness.h"

std::span<const harness::procedure> harness::machine_procedures() { return {}; }
