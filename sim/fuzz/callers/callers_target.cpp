// The callers fuzz target: decodes the input (callers_input.h), runs it (callers_session.h) and
// aborts with a report when an oracle failed, so that the fuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "callers_input.h"
#include "callers_session.h"
#include "oracles.h"

namespace {

// Counts of the known faults, printed when the process ends.
int g_known_last_error = 0;
int g_known_unannounced_detach = 0;

void PrintKnown() {
  if (g_known_last_error + g_known_unannounced_detach == 0) return;
  std::fprintf(stderr,
               "krfuzz_callers: known faults seen (KRFUZZ_STRICT=1 makes them failures): %d KRU/KRM failures "
               "without a last error, %d detach messages for touch screens never announced\n",
               g_known_last_error, g_known_unannounced_detach);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] { return std::atexit(PrintKnown) == 0; }();
  (void)registered;
  std::span<const uint8_t> bytes(data, size);
  krfuzz::callers::CallersInput input = krfuzz::callers::Decode(bytes);
  krfuzz::callers::CallersOutcome outcome = krfuzz::callers::RunCallersSession(input);
  g_known_last_error += outcome.program.known_last_error;
  g_known_unannounced_detach += outcome.program.known_unannounced_detach;
  std::vector<std::string> failures = krfuzz::callers::OracleFailures(outcome);
  if (failures.empty()) return 0;
  std::fprintf(stderr, "==== callers: an oracle failed (seed %u)\n", input.seed);
  std::string comment;
  for (const std::string& f : failures) {
    std::fprintf(stderr, "fuzz check failed: %s\n", f.c_str());
    comment += f + "\n";
  }
  comment += "the program:\n" + krfuzz::callers::Describe(input);
  std::fprintf(stderr, "==== the input as a .case file:\n%s", krfuzz::CaseText(bytes, comment).c_str());
  std::fprintf(stderr, "SUMMARY: callers: %s\n", failures.front().c_str());
  std::fflush(stderr);
  std::abort();
}
