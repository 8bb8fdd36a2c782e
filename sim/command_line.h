// krsim's command line: the options, each checked (numbers in range, files that can be read,
// folders that can be written) before anything runs, and the program itself as a function of
// its arguments and two streams, so that tests run it as a user does.
//
// Exit codes: 0 ran (or printed what was asked); 1 the scenario or the machine failed (runner.h);
// 2 usage: an unknown option, a missing or bad value, a scenario file that cannot be read.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interactive.h"
#include "kr/result.h"
#include "runner.h"

namespace krsim {

struct CommandLine {
  RunOptions run;
  bool seed_given = false;    // --seed: it wins over the scenario's seed line
  // --seeds A-B: the scenario played once for every seed from A to B, each on a fresh machine.
  std::optional<std::pair<uint64_t, uint64_t>> seeds;
  bool screen_given = false;  // --screen: it wins over the scenario's screen line
  std::string scenario_file;  // empty: the built-in scenario (none with --interactive); "-": standard input
  bool interactive = false;
  std::string record;
  std::string program;  // --run PROGRAM, with --interactive
  bool print_scenario = false;
  bool help = false;
  bool version = false;
};

// The options, or the error that says what is wrong with them.
kr::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);
std::string Usage();

inline constexpr const char* kVersion = "krsim 1.1 (the simulated CE 6.0 machine of KRCLASS, KRTOUCH and KRPANEL)";

// The whole program; `interactive` is for tests of the interactive mode, `in` is standard input
// (null: std::cin), which `krsim -` reads the scenario from.
int KrsimMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors,
              const InteractiveOptions& interactive = {}, std::istream* in = nullptr);

}  // namespace krsim
