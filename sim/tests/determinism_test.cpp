// A seed replays a run exactly, event for event and decision for decision, and other seeds
// explore other interleavings of the same scenario.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "kernel/paths.h"
#include "runner.h"
#include "scenario.h"

namespace krsim {
namespace {

// Everything the run printed: its events and its summary with the schedule's digest.
std::string Trace(const ScenarioSource& scenario, uint64_t seed) {
  RunOptions options;
  options.json = true;
  options.seed = seed;
  std::ostringstream out, errors;
  const int code = RunScenario(scenario, options, out, errors);
  EXPECT_EQ(code, 0) << "seed " << seed << " (replay with krsim --seed " << seed << ")\n" << out.str();
  return out.str();
}

TEST(Determinism, EverySeedReplaysExactlyAndSeedsExploreInterleavings) {
  // Two touch screens touched at once, one unplugged and plugged again while touched, an option
  // written and a test tone played meanwhile: the threads of both drivers, the USB stack and the
  // timers all run into one another.
  std::ifstream file(sim::SourceDir() / "sim" / "scenarios" / "race.txt");
  ASSERT_TRUE(file) << "sim/scenarios/race.txt";
  std::stringstream text;
  text << file.rdbuf();
  const ScenarioSource scenario = ScenarioSource::Text(text.str());
  const kr::Status checked = CheckScenario(scenario);
  ASSERT_TRUE(checked) << checked.error().Describe();
  constexpr int kSeeds = 1000;
  std::set<std::string> schedules;
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    const std::string first = Trace(scenario, seed);
    const std::string second = Trace(scenario, seed);
    ASSERT_EQ(first, second) << "seed " << seed << " ran differently twice (replay with krsim --seed " << seed << ")";
    schedules.insert(first.substr(first.find("\"schedule\"")));
  }
  // Nearly every seed takes a path of its own through the scheduler's choices.
  EXPECT_GT(schedules.size(), kSeeds * 9 / 10);
}

}  // namespace
}  // namespace krsim
