#include "app/entry.h"
#include "driver/testqueueexceptions.h"

// The arguments are not looked at.
int main() { return entry::run_program(testqueueexceptions); }
