// Plays a scenario on a freshly booted machine and writes what the machine did: every pointer
// event, every tone the speaker produced, every touch screen announced or withdrawn, each with
// its machine time; then a summary.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "scenario.h"

namespace krsim {

struct RunOptions {
  bool json = false;         // JSON Lines instead of text
  bool real_time = false;
  uint64_t seed = 1;
  std::string registry;      // empty: the project's config/platform.reg
  std::string wav;           // when set, the tones are also written to this WAV file
};

// The process exit code: 0 when the scenario ran to its end and the machine shut down clean.
int RunScenario(const ParsedScenario& scenario, const RunOptions& options, std::ostream& out);

}  // namespace krsim
