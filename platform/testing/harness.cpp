#include "harness.h"

#include <cstdlib>
#include <sstream>

namespace sim::testing {

uint64_t DefaultSeed() {
  const char* s = std::getenv("KR_SEED");
  return s != nullptr ? std::strtoull(s, nullptr, 0) : 1;
}

std::string RunOutcome::Describe() const {
  std::ostringstream out;
  out << (clock == ClockMode::kVirtual ? "virtual time, seed " : "real time, seed ") << seed
      << " (replay with KR_SEED=" << seed << ")\n"
      << report.Describe();
  return out.str();
}

RunOutcome RunOnMachine(MachineOptions options, const std::function<void(Machine&)>& body) {
  RunOutcome out;
  out.seed = options.seed;
  out.clock = options.clock;
  Machine machine(options);
  out.finished = machine.Run([&] { body(machine); });
  out.report = machine.Shutdown();
  return out;
}

::testing::AssertionResult Clean(const RunOutcome& run) {
  if (run.finished && !run.report.stopped && run.report.leaks.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << run.Describe();
}

void ForSeeds(uint64_t first, int count, const std::function<void(uint64_t seed)>& fn) {
  if (std::getenv("KR_SEED") != nullptr) {
    fn(DefaultSeed());
    return;
  }
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("seed " + std::to_string(first + static_cast<uint64_t>(i)));
    fn(first + static_cast<uint64_t>(i));
  }
}

}  // namespace sim::testing
