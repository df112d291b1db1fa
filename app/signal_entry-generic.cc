// Machines whose kernels hand a signal handler the processor in the state that
// compiled code expects: the handler runs as it is.
#include "app/signal_entry.h"

signal_entry::handler signal_entry::entering_cleanly(handler run) { return run; }
