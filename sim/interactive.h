// Interactive mode: the machine in real time with its screen in a window on the host. The window
// opens first (a machine without a display stops there with SDL's reason); the scenario, if one
// is given, plays while the person watches; then the person takes over: the host mouse is the
// finger on the lowest KRUn: of a virtual touch controller (one is plugged when there is none;
// then the program of --run is started), host keys are keybd_event calls, and the speaker sounds on the host's audio. Events are
// written as they happen, as in a scenario run, until the window is closed.
//
// The monitor: while the person has the machine, scenario lines typed on standard input (plug,
// unplug, screenshot, option, tone, report, ...) are carried out one at a time as they come, each
// at the moment it is typed; a line that is not good is told on stderr and the session goes on.
//
// With a recorder, everything carried out (the scenario's commands and the person's touches,
// lifts and the waits between them, to the microsecond) is written as a scenario file that plays
// the session again exactly.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "kernel/kernel.h"
#include "runner.h"
#include "scenario.h"

namespace krsim {

struct InteractiveOptions {
  std::string record;  // --record FILE: empty for none
  std::string run;     // --run PROGRAM: started before the person takes over; empty for none
  // Tests: a virtual clock, with host events pushed (SDL_PushEvent) by `before_pump` before
  // each pass of the window's loop, every 16 ms of machine time.
  sim::ClockMode clock = sim::ClockMode::kReal;
  std::function<void()> before_pump;
  // The monitor: the next scenario line the person typed, if one waits (false: none now). Asked
  // every 16 ms while the person has the machine; each line is carried out as a scenario's is.
  // Unset: no monitor.
  std::function<bool(std::string* line)> monitor;
};

// Returns the process exit code once the window has been closed (see runner.h).
int RunInteractive(const ScenarioSource& scenario, const RunOptions& options, const InteractiveOptions& interactive,
                   std::ostream& out, std::ostream& errors);

}  // namespace krsim
