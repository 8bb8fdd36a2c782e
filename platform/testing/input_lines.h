// The machine's pointer events as short lines for tests to compare: "55 0002 (0,0)" is the time
// in ms counted from `since_ms`, the mouse_event flags in hexadecimal, and x, y as passed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "kernel/machine.h"

namespace sim::testing {

std::vector<std::string> PointerLines(Machine& machine, DWORD since_ms = 0);

}  // namespace sim::testing
