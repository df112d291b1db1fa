#include "app/entry.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>

#include "app/platform.h"
#include "app/report.h"
#include "console/console.h"

namespace entry {

namespace {

constexpr int failure_status = 1;

// Nothing changes it: a complete run ends with 0.
const std::int32_t exit_status = 0;

// Read by the fault handler as well.
volatile std::sig_atomic_t modules_finalized = 0;

// One character at a time; a refused write changes nothing.
void write_report(const console::condition& raised) {
  const failure_report report(raised.id().full_name(), raised.message());
  console::channel& error = console::process_error();
  for (const char c : report.view()) (void)error.write({&c, 1});
}

[[noreturn]] void end_with_report(const console::condition& raised) {
  write_report(raised);
  std::exit(failure_status);
}

}  // namespace

void init_modules() { console::init_standard_files(); }

bool claim_finalization() noexcept {
  if (modules_finalized != 0) return false;
  modules_finalized = 1;
  return true;
}

console::condition finalization_failure(const console::condition& caught) noexcept {
  if (!caught.message().empty()) return {console::program_error, caught.message()};
  return {console::program_error, {"exception ", caught.id().full_name(), " raised during finalization"}};
}

void finalize_modules() {
  if (!claim_finalization()) return;
  std::optional<console::condition> failed;
  // A file whose close fails is off the list already, so each round closes
  // the rest until none is left.
  for (bool done = false; !done;) {
    try {
      console::close_all_files();
      done = true;
    } catch (const console::condition& caught) {
      if (!failed) failed = caught;
    }
  }
  if (failed) throw finalization_failure(*failed);
}

void report_unhandled(const console::condition& raised) {
  try {
    finalize_modules();
  } catch (const console::condition& failed) {
    end_with_report(failed);
  }
  end_with_report(raised);
}

int run_program(void (*main_procedure)()) {
  try {
    platform::install_fault_handler();
    platform::keep_write_failures_as_errors();
    init_modules();
    main_procedure();
    finalize_modules();
  } catch (const console::condition& raised) {
    report_unhandled(raised);
  } catch (const std::bad_alloc& e) {
    report_unhandled({console::storage_error, e.what()});
  } catch (const std::exception& e) {
    report_unhandled({console::program_error, e.what()});
  } catch (...) {
    report_unhandled({console::program_error, ""});
  }
  return exit_status;
}

}  // namespace entry
