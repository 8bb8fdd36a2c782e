// One run of a callers input: a fresh machine booted the standard way, the caller program's
// window made, a touch screen plugged in, the program's steps run while it attaches (and while
// the program pulls it out or plugs it in again), the touch screen pulled out if it is still in,
// the program's end checks once the machine has settled, and the machine shut down.
#pragma once

#include <string>
#include <vector>

#include "caller_program.h"
#include "callers_input.h"
#include "kernel/machine.h"

namespace krfuzz::callers {

struct CallersOutcome {
  bool finished = false;   // the session's thread returned (the machine did not stop first)
  std::string boot_error;  // empty when the boot went well
  sim::ShutdownReport report;
  ProgramResult program;
  // The drivers' modules whose load counts, once the touch screen had gone, were not what they
  // were before it came.
  std::vector<std::string> modules_left;
};

CallersOutcome RunCallersSession(const CallersInput& input);

// Every oracle's failure, one line each; empty when the run was clean.
std::vector<std::string> OracleFailures(const CallersOutcome& outcome);

}  // namespace krfuzz::callers
