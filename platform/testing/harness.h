// Test harness: run a test body as the main thread of a fresh simulated machine.
//
//   auto run = sim::testing::RunOnMachine({}, [](sim::Machine& m) { ... CE calls ... });
//   EXPECT_TRUE(sim::testing::Clean(run));
//
// The body runs on a simulated thread, so it may call every CE function; GoogleTest assertions
// work inside it. Its machine has a limit of machine time (kDefaultTimeLimitMs). A failing check prints the seed, which $KR_SEED replays, and the traces of the
// test case it belongs to (see CaseTrace), on whichever of the machine's threads it fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "kernel/machine.h"

namespace sim::testing {

struct RunOutcome {
  uint64_t seed = 0;
  ClockMode clock = ClockMode::kVirtual;
  bool finished = false;  // the body returned (the machine did not stop first)
  ShutdownReport report;
  std::string Describe() const;
};

// The seed tests use by default: $KR_SEED when set, otherwise 1.
uint64_t DefaultSeed();

// The machine time a test's machine may run in virtual time unless its options give another
// (MachineOptions::time_limit_ms): longer than any test needs, and short enough that a loop
// which polls or sleeps for ever stops the machine within a second or two of host time. A
// simulated thread that never reaches a scheduling point at all ends the test program after a
// few seconds of host time, with the case, its traces and its seed.
inline constexpr int64_t kDefaultTimeLimitMs = 5 * 60 * 1000;

RunOutcome RunOnMachine(MachineOptions options, const std::function<void(Machine&)>& body);
inline RunOutcome RunVirtual(const std::function<void(Machine&)>& body, uint64_t seed = DefaultSeed()) {
  MachineOptions o;
  o.seed = seed;
  return RunOnMachine(o, body);
}
inline RunOutcome RunReal(const std::function<void(Machine&)>& body) {
  MachineOptions o;
  o.clock = ClockMode::kReal;
  return RunOnMachine(o, body);
}

// The body finished, the machine never stopped, and nothing leaked.
::testing::AssertionResult Clean(const RunOutcome& run);

// A GoogleTest trace that also reaches the simulated threads. GoogleTest keeps its traces per
// host thread, so a SCOPED_TRACE set around a machine run would not show on a failure inside
// the machine, and in virtual time every simulated thread shares one host thread. A CaseTrace
// belongs to the context that made it (a host thread or a simulated thread); every simulated
// thread starts with the case traces alive when it starts, and the machine's seed; and the
// harness keeps GoogleTest's traces of the host thread equal to those of the context that runs
// on it. SCOPED_TRACE is redefined below to make one, so every test that runs machines names its
// case in failures.
class CaseTrace {
 public:
  template <class T>
  CaseTrace(const char* file, int line, const T& message)
      : CaseTrace(file, line, (::testing::Message() << message).GetString(), 0) {}
  ~CaseTrace();
  CaseTrace(const CaseTrace&) = delete;
  CaseTrace& operator=(const CaseTrace&) = delete;

 private:
  CaseTrace(const char* file, int line, std::string message, int);
  uint64_t id_;
};

// The format of the deliverables' modules in this build as the loader records their mappings: the
// target build's own PE images in pe32, shared objects compiled for the host elsewhere.
#if defined(KR_PE32)
inline constexpr const char* kDeliverableFormat = "PE32";
#else
inline constexpr const char* kDeliverableFormat = "ELF";
#endif
// Whether the machine mapped `module` (its file name), and always in kDeliverableFormat.
::testing::AssertionResult MappedAsDeliverable(Machine& m, const std::string& module);

// Calls fn for `count` seeds starting at `first` ($KR_SEED, when set, runs that one seed only).
void ForSeeds(uint64_t first, int count, const std::function<void(uint64_t seed)>& fn);

}  // namespace sim::testing

#undef SCOPED_TRACE
#define SCOPED_TRACE(message) \
  ::sim::testing::CaseTrace GTEST_CONCAT_TOKEN_(kr_case_trace_, __LINE__)(__FILE__, __LINE__, (message))
