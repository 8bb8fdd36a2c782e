// Plays a scenario on a freshly booted machine and writes what the machine did as it happens:
// the machine's description first, then every event with its machine time (pointer events,
// tones, touch screens announced or withdrawn, HID devices plugged and pulled out, power
// requests, screenshots, overruns, errors), then a summary.
//
// Exit codes: 0 when the scenario ran to its end and the machine shut down clean; 1 when a line
// of the scenario could not be read or carried out, the machine could not boot or stopped, it
// left something behind at shutdown, or an output file could not be written.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "kernel/kernel.h"
#include "kr/result.h"
#include "scenario.h"

namespace sim {
class Machine;
}

namespace krsim {

class Player;

struct RunOptions {
  bool json = false;        // JSON Lines instead of text
  bool real_time = false;
  uint64_t seed = 1;
  std::string registry;     // empty: the project's config/platform.reg
  std::string wav;          // when set, the tones are also written to this WAV file
  std::string screenshot;   // when set, the screen is saved here after the last command (PNG)
  std::string capture;      // when set, a hid-recorder capture of every HID device plugged is written here
  bool reports = false;     // every input report a client driver takes is an `input` event
  int screen_width = 800;   // the display's size
  int screen_height = 600;
};

// The scenario is checked to its end before the machine starts, then played as it is read.
int RunScenario(const ScenarioSource& scenario, const RunOptions& options, std::ostream& out, std::ostream& errors);

// What a kind of run adds around the scenario's commands (the interactive mode its window and
// the person's turn). Each runs on the machine's thread; `before` and `after` may stop the run
// with an error; `cancelled`, asked before every command, ends the scenario early without one;
// `end` runs always once `before` has, before the devices are unplugged.
struct Session {
  sim::ClockMode clock = sim::ClockMode::kVirtual;
  bool interactive = false;
  std::function<kr::Status(sim::Machine&, Player&)> before;
  std::function<bool()> cancelled;
  std::function<kr::Status(sim::Machine&, Player&)> after;
  std::function<void(sim::Machine&, Player&)> end;
};

int RunSession(const ScenarioSource& scenario, const RunOptions& options, const Session& session, std::ostream& out,
               std::ostream& errors);

// `run PROGRAM` carried out as a scenario line would be (the interactive mode's --run).
kr::Status RunProgram(Player& player, const std::string& program);

}  // namespace krsim
