#include "app/entry.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>

#include "app/platform.h"
#include "app/report.h"
#include "console/channel.h"
#include "console/console.h"
#include "console/interruption.h"
#include "failure/condition.h"

namespace entry {

namespace {

constexpr int failure_status = 1;

// Nothing changes it: a complete run ends with 0.
const std::int32_t exit_status = 0;

// Each step happens at most once per process, whichever way to the end
// reaches it first; a fault handler claims them too. What a signal handler
// shares with the code it interrupts is a volatile std::sig_atomic_t: some
// machines have no lock-free atomics.
volatile std::sig_atomic_t modules_finalized = 0;
volatile std::sig_atomic_t report_begun = 0;

// True the first time only: the caller then owns the step. A check and a set
// that another claim could come between would need a fault between the two,
// which neither can raise; and a fault handler's claim never returns to the
// code that it interrupted.
bool claim(volatile std::sig_atomic_t& step) noexcept {
  if (step != 0) return false;
  step = 1;
  return true;
}

// Finalisation without raising: the PROGRAM_ERROR that stands for a refused
// write, if there was one.
std::optional<failure::condition> finalize_quietly() noexcept {
  if (!claim(modules_finalized)) return std::nullopt;
  if (const std::optional<failure::condition> failed = console::close_all_files_quietly()) {
    return finalization_failure(*failed);
  }
  return std::nullopt;
}

// The one way a failed run ends, before the process exits: finalisation,
// whose own failure takes the place of `raised`, then one report, written
// whole where standard error takes it whole.
void finish_failed_run(const failure::condition& raised) noexcept {
  const std::optional<failure::condition> failed = finalize_quietly();
  const failure::condition& shown = failed ? *failed : raised;
  if (!claim(report_begun)) return;
  const failure_report report(shown.id().full_name(), shown.message());
  const console::file& error = console::standard_error();
  console::channel& stream = error.stream != nullptr ? *error.stream : console::process_error();
  (void)stream.write(report.view());
}

// The condition that stands for the exception being handled.
failure::condition current_failure() noexcept {
  try {
    throw;
  } catch (const failure::condition& raised) {
    return raised;
  } catch (const std::bad_alloc& e) {
    return {failure::storage_error, e.what()};
  } catch (const std::exception& e) {
    return {failure::program_error, e.what()};
  } catch (...) {
    return {failure::program_error, ""};
  }
}

// Start-up: the console's standard files.
void init_modules() { console::init_standard_files(); }

// Library-level finalisation, at most once per process: closes the console's
// files. Raises PROGRAM_ERROR in place of a refused write.
void finalize_modules() {
  if (const std::optional<failure::condition> failed = finalize_quietly()) throw failure::condition(*failed);
}

// Finalises, writes the failure report of `raised` to standard error and
// ends the process with status 1.
[[noreturn]] void report_unhandled(const failure::condition& raised) {
  finish_failed_run(raised);
  std::exit(failure_status);
}

// The same for a fault handler: only what is safe in a signal handler, and
// at once when a report was begun already.
[[noreturn]] void end_after_fault(const failure::condition& raised) noexcept {
  finish_failed_run(raised);
  std::_Exit(failure_status);
}

// The runtime gives up here when it has no memory for an exception: nothing
// in this program lets one escape where none may.
[[noreturn]] void on_terminate() noexcept {
  report_unhandled({failure::storage_error, "not enough memory to raise a condition"});
}

}  // namespace

int run_program(void (*main_procedure)()) {
  std::set_terminate(on_terminate);
  // In this frame for the whole run, the report of a failure included.
  platform::handler_record handler;
  std::optional<failure::condition> escaped;
  try {
    // First, so that from the first system call on, a fault signal ends the
    // run through the handler, and no report, a start-up step's included,
    // can end the process by a signal instead of status 1.
    platform::install_fault_handler(end_after_fault, handler);
    // A signal noted during the set-up ends the run before it writes anything.
    console::raise_interruption();
    init_modules();
    main_procedure();
    finalize_modules();
    // A signal noted after the last write still ends the run.
    console::raise_interruption();
  } catch (...) {
    escaped = current_failure();
  }
  // Reported once the handler has ended and the exception is freed, so that
  // the process ends holding nothing that a leak checker would show.
  if (escaped) report_unhandled(*escaped);
  platform::release_handler_record(handler);
  return exit_status;
}

}  // namespace entry
