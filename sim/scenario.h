// Scenario files: a small script that drives the simulated machine.
//
//   # comment                          times are in milliseconds of machine time
//   plug touch [vid=N pid=N rel=N rate=HZ]   plugs a virtual touch controller (the next KRUn:)
//   unplug N                           unplugs the controller that became KRUN:
//   wait MS                            lets machine time pass
//   touch N X Y                        the finger down (or moved) at screen pixel X, Y of KRUN:
//   lift N                             the finger up
//   report N STATE X Y                 KRUN:'s controller sends exactly this one input report
//   option N FIELD VALUE               one field of KRUN:'s settings record, set through KRUN:
//                                      (read the record, change the field, write it back)
//   tone N                             plays KRUN:'s test tone
//
// Numbers may be decimal or 0x hexadecimal.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krsim {

struct ScenarioCommand {
  enum class Kind { kPlug, kUnplug, kWait, kTouch, kLift, kReport, kOption, kTone };
  Kind kind;
  int line = 0;  // in the scenario text, from 1
  int device = 0;  // N of KRUN:
  uint32_t ms = 0;
  int32_t x = 0, y = 0;
  uint32_t state = 0;
  std::string field;
  uint64_t value = 0;
  std::map<std::string, uint64_t> params;  // plug's key=value pairs
};

struct ScenarioError {
  int line;
  std::string message;
};

struct ParsedScenario {
  std::vector<ScenarioCommand> commands;
  std::optional<ScenarioError> error;  // the first bad line; commands is empty then
};

ParsedScenario ParseScenario(std::string_view text);

// The built-in scenario of the main job: a tap, a drag, and a press-and-hold right click.
std::string_view BuiltInScenario();

}  // namespace krsim
