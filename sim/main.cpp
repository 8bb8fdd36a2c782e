// krsim: boots the simulated machine on config/platform.reg with KRCLASS installed, plays a
// scenario (the built-in one unless a file is given), and prints what the machine did as it
// happens; or, with --interactive, shows the machine's screen in a host window with the mouse as
// the finger. `krsim --help` lists everything; command_line.h has the exit codes.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "fd_output.h"

int main(int argc, char** argv) {
  // A reader that stops early (krsim | head) ends the events, not the run: its output files
  // (--wav, --capture, --screenshot) are still written, and what stdout no longer takes is dropped.
  std::signal(SIGPIPE, SIG_IGN);
  // Standard output in large writes (the events of a long run are millions of lines), and what it
  // holds written before a fault or an abort ends the process. Static, so that it is written at
  // exit() too.
  static krsim::FdOutput standard_output(STDOUT_FILENO);
  krsim::WriteHeldOnFatalSignals(&standard_output, false);
  std::ostream out(&standard_output);
  std::vector<std::string> args(argv + 1, argv + argc);
  const int code = krsim::KrsimMain(args, out, std::cerr);
  out.flush();
  return code;
}
