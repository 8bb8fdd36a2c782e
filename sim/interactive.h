// Interactive mode: the machine in real time with one touch screen plugged in, its screen in a
// window on the host, and the host mouse as the finger on that touch screen.
#pragma once

#include <iosfwd>

#include "runner.h"

namespace krsim {

// Returns the process exit code once the window has been closed.
int RunInteractive(const RunOptions& options, std::ostream& out);

}  // namespace krsim
