// A seed replays a run exactly, event for event and decision for decision, and other seeds
// explore other interleavings of the same scenario; and a run of a range of seeds (--seeds) gives
// every seed the fresh machine that a process of its own would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// What the command writes on its standard output, and its exit code.
struct Printed {
  std::string out;
  int code = -1;
};

Printed RunCommand(const std::string& command) {
  Printed p;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return p;
  char buffer[1 << 14];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) p.out.append(buffer, n);
  const int status = pclose(pipe);
  p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return p;
}

// A process that plays seeds A to B runs each on a fresh machine: each seed's output, in the
// range's, is what a process of its own prints for that seed (what one run could leave behind in
// the process, a module's data, a cache, a counter, would show in the next). The scenarios run
// the drivers, the panel with its fonts and dialogs, tones and replays.
TEST(Determinism, EachSeedOfARangeRunsAsInAProcessOfItsOwn) {
  struct Case {
    const char* scenario;  // of sim/scenarios; empty: the built-in one
    const char* options;
    uint64_t first, last;
  };
  const Case cases[] = {
      {"race.txt", "--json", 3, 6},
      {"calibrate_mis_mounted.txt", "", 1, 3},
      {"", "--reports", 7, 9},
      {"options_feedback_sound.txt", "--json --reports", 2, 3},
      {"calibrate_unplugged.txt", "--json", 4, 5},
  };
  for (const Case& c : cases) {
    const std::string scenario =
        *c.scenario ? (sim::SourceDir() / "sim" / "scenarios" / c.scenario).string() : std::string();
    const std::string stdin_for_the_built_in = *c.scenario ? "" : " < /dev/null";
    const std::string head = std::string(KRSIM_PATH) + " " + c.options;
    const Printed range = RunCommand(head + " --seeds " + std::to_string(c.first) + "-" + std::to_string(c.last) + " " +
                              scenario + stdin_for_the_built_in);
    size_t at = 0;
    int worst = 0;
    for (uint64_t seed = c.first; seed <= c.last; ++seed) {
      SCOPED_TRACE(std::string(*c.scenario ? c.scenario : "the built-in scenario") + " " + c.options + ", seed " +
                   std::to_string(seed) + " of " + std::to_string(c.first) + "-" + std::to_string(c.last) +
                   " (replay with krsim " + c.options + " --seed " + std::to_string(seed) + ")");
      const Printed alone = RunCommand(head + " --seed " + std::to_string(seed) + " " + scenario + stdin_for_the_built_in);
      ASSERT_FALSE(alone.out.empty());
      ASSERT_EQ(range.out.substr(at, alone.out.size()), alone.out) << "the seed's output within the range's";
      at += alone.out.size();
      worst = std::max(worst, alone.code);
    }
    EXPECT_EQ(at, range.out.size()) << "nothing after the last seed's output";
    EXPECT_EQ(range.code, worst) << "the range's exit code is its worst run's";
  }
}

}  // namespace
}  // namespace krsim
