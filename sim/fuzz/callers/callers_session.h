// One run of a callers input on the fuzz session (machine_session.h): a fresh machine booted
// the standard way, a touch screen plugged in, the caller program (caller_program.h) run beside
// it on a thread of its own while the touch screen attaches, and while the program pulls it
// out and plugs it in again; the program pulls it out at its end, waits for the machine to
// settle and makes its end checks; then the session's records and the shutdown.
//
// The program registers its own windows on KRM1:, so the session registers none and the
// program judges the announcements.
#pragma once

#include <string>
#include <vector>

#include "caller_program.h"
#include "callers_input.h"
#include "machine_session.h"

namespace krfuzz::callers {

struct CallersOutcome {
  SessionRecord session;
  ProgramResult program;
};

CallersOutcome RunCallersSession(const CallersInput& input);

// Every oracle's failure, one line each; empty when the run was clean: the session's
// (oracles.h) and the program's (caller_program.h).
std::vector<std::string> OracleFailures(const CallersOutcome& outcome);

}  // namespace krfuzz::callers
