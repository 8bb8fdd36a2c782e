// The machine's pointer events and tones as short lines for tests to compare, with times in ms
// counted from `since_ms`: "55 0002 (0,0)" is a pointer event (mouse_event flags in hexadecimal,
// x, y as passed), "20 2468 16ms" a tone (the timer divisor, its length).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "kernel/machine.h"

namespace sim::testing {

std::vector<std::string> PointerLines(Machine& machine, DWORD since_ms = 0);
std::vector<std::string> ToneLines(Machine& machine, DWORD since_ms = 0);

}  // namespace sim::testing
