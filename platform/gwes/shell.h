// The shell of the simulated machine: the task bar, a window of class "HHTaskBar" along the bottom
// of the screen, owned by a thread "shell" that runs its message loop, as CE's shell does.
//
// The boot starts the shell (BootOptions::start_shell); tests that want a task bar start it
// themselves. The task bar takes no input while it is disabled, like any window; when enabled,
// its Start button shows pressed while touched (there is no Start menu). It reserves its strip of
// the screen: the work area (SPI_GETWORKAREA, where DS_CENTER centres dialogs) ends above it.
#pragma once

#include <windows.h>

#include "kernel/machine.h"

namespace sim {

// Starts the shell on the machine and returns the task bar's window; call on a simulated thread.
HWND StartShell(Machine& machine);
// Ends the shell's thread (its message loop quits); the task bar goes with it.
void StopShell(Machine& machine);

}  // namespace sim
