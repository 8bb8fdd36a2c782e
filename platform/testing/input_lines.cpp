/*
 * Reads the machine's pointer log and tone list in stored order and formats the entries from the
 * start time on.
 */
#include "testing/input_lines.h"

#include <cstdio>

#include "ceddk/speaker.h"
#include "gwes/input_log.h"

namespace sim::testing {

std::vector<std::string> PointerLines(Machine& machine, DWORD since_ms) {
  std::vector<std::string> out;
  for (const PointerEvent& e : machine.Get<InputLog>().Pointer()) {
    // Skipping earlier events also keeps the unsigned subtraction below from wrapping; an event
    // exactly at `since_ms` stays and prints as 0.
    if (e.time_ms() < since_ms) continue;
    char line[64];
    std::snprintf(line, sizeof line, "%u %04X (%u,%u)", e.time_ms() - since_ms, e.flags, e.x, e.y);
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> ToneLines(Machine& machine, DWORD since_ms) {
  std::vector<std::string> out;
  for (const Tone& t : machine.Get<Speaker>().tones()) {
    if (t.start_us < int64_t{since_ms} * 1000) continue;
    char line[64];
    // Both divisions truncate: with `since_ms` 100, a tone at 120900 us lasting 16700 us prints
    // time 20 and length 16ms.
    std::snprintf(line, sizeof line, "%lld %u %lldms", static_cast<long long>(t.start_us / 1000 - since_ms), t.divisor,
                  static_cast<long long>(t.length_us / 1000));
    out.push_back(line);
  }
  return out;
}

}  // namespace sim::testing
