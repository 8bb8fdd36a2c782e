#include "testing/input_lines.h"

#include <cstdio>

#include "gwes/input_log.h"

namespace sim::testing {

std::vector<std::string> PointerLines(Machine& machine, DWORD since_ms) {
  std::vector<std::string> out;
  for (const PointerEvent& e : machine.Get<InputLog>().Pointer()) {
    if (e.time_ms() < since_ms) continue;
    char line[64];
    std::snprintf(line, sizeof line, "%u %04X (%u,%u)", e.time_ms() - since_ms, e.flags, e.x, e.y);
    out.push_back(line);
  }
  return out;
}

}  // namespace sim::testing
