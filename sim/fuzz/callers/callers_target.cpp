// The callers fuzz target: decodes the input (callers_input.h), runs it (callers_session.h) and
// aborts with a report when an oracle failed, so that the fuzzer keeps the input.
// $KRFUZZ_VERBOSE=1 prints each input's seed and program.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "case_description.h"
#include "callers_input.h"
#include "callers_session.h"
#include "oracles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool verbose = std::getenv("KRFUZZ_VERBOSE") != nullptr;
  std::span<const uint8_t> bytes(data, size);
  krfuzz::callers::CallersInput input = krfuzz::callers::Decode(bytes);
  krfuzz::callers::CallersOutcome outcome = krfuzz::callers::RunCallersSession(input);
  if (verbose) std::fprintf(stderr, "krfuzz_callers: seed %u\n%s", input.seed, krfuzz::callers::Describe(input).c_str());
  std::vector<std::string> failures = krfuzz::callers::OracleFailures(outcome);
  if (failures.empty()) return 0;
  std::fprintf(stderr, "==== krfuzz_callers: an oracle failed (seed %u)\n", input.seed);
  std::string comment;
  for (const std::string& f : failures) {
    std::fprintf(stderr, "fuzz check failed: %s\n", f.c_str());
    comment += f + "\n";
  }
  comment += "the program:\n" + krfuzz::callers::Describe(input) + "decodes: " + KrFuzzCaseDescription(bytes);
  std::fprintf(stderr, "==== the input as a .case file:\n%s", krfuzz::CaseText(bytes, comment).c_str());
  std::fprintf(stderr, "SUMMARY: krfuzz_callers: %s\n", failures.front().c_str());
  std::fflush(stderr);
  std::abort();
}

std::string KrFuzzCaseDescription(std::span<const uint8_t> input) {
  const krfuzz::callers::CallersInput decoded = krfuzz::callers::Decode(input);
  std::string line = "seed " + std::to_string(decoded.seed) + ", " + std::to_string(decoded.steps.size()) + " steps";
  for (size_t i = 0; i < decoded.steps.size(); ++i) line += (i == 0 ? ": " : "; ") + krfuzz::callers::Describe(decoded.steps[i]);
  return line;
}
