// Test harness: run a test body as the main thread of a fresh simulated machine.
//
//   auto run = sim::testing::RunOnMachine({}, [](sim::Machine& m) { ... CE calls ... });
//   EXPECT_TRUE(sim::testing::Clean(run));
//
// The body runs on a simulated thread, so it may call every CE function; GoogleTest assertions
// work inside it. A failing check prints the seed, which $KR_SEED replays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

// Calls fn for `count` seeds starting at `first` ($KR_SEED, when set, runs that one seed only).
void ForSeeds(uint64_t first, int count, const std::function<void(uint64_t seed)>& fn);

}  // namespace sim::testing
