#include "harness.h"

#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>

namespace sim::testing {
namespace {

struct TraceEntry {
  uint64_t id;
  const char* file;
  int line;
  std::string message;
};

// The case traces alive on any thread, oldest first. Machines come and go, so this is the one
// process-wide list of the harness.
std::mutex g_traces_mu;
std::vector<TraceEntry> g_traces;
uint64_t g_next_trace = 1;

std::vector<TraceEntry> LiveTraces() {
  std::lock_guard lk(g_traces_mu);
  return g_traces;
}

std::string ReplayNote(uint64_t seed) {
  return "seed " + std::to_string(seed) + " (replay with KR_SEED=" + std::to_string(seed) + ")";
}

}  // namespace

CaseTrace::CaseTrace(const char* file, int line, std::string message, int) : trace_(file, line, message) {
  std::lock_guard lk(g_traces_mu);
  id_ = g_next_trace++;
  g_traces.push_back({id_, file, line, std::move(message)});
}

CaseTrace::~CaseTrace() {
  std::lock_guard lk(g_traces_mu);
  std::erase_if(g_traces, [&](const TraceEntry& e) { return e.id == id_; });
}

uint64_t DefaultSeed() {
  const char* s = std::getenv("KR_SEED");
  return s != nullptr ? std::strtoull(s, nullptr, 0) : 1;
}

std::string RunOutcome::Describe() const {
  std::ostringstream out;
  out << (clock == ClockMode::kVirtual ? "virtual time, " : "real time, ") << ReplayNote(seed) << "\n"
      << report.Describe();
  return out.str();
}

RunOutcome RunOnMachine(MachineOptions options, const std::function<void(Machine&)>& body) {
  RunOutcome out;
  out.seed = options.seed;
  out.clock = options.clock;
  // Every simulated thread starts with the traces of the running case and the machine's seed.
  options.thread_scope = [seed = options.seed, clock = options.clock](const std::function<void()>& thread_body) {
    std::list<::testing::ScopedTrace> traces;
    for (const TraceEntry& e : LiveTraces()) traces.emplace_back(e.file, e.line, e.message);
    traces.emplace_back(__FILE__, __LINE__,
                        (clock == ClockMode::kVirtual ? "in virtual time, " : "in real time, ") + ReplayNote(seed));
    thread_body();
  };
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
    SCOPED_TRACE("ForSeeds: " + ReplayNote(first + static_cast<uint64_t>(i)));
    fn(first + static_cast<uint64_t>(i));
  }
}

}  // namespace sim::testing
