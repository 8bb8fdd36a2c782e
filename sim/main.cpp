// krsim: boots the simulated machine on config/platform.reg with KRCLASS installed, plays a
// scenario (the built-in one unless a file is given), and prints what the machine did as it
// happens; or, with --interactive, shows the machine's screen in a host window with the mouse as
// the finger. `krsim --help` lists everything; command_line.h has the exit codes.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"

int main(int argc, char** argv) {
  // A reader that stops early (krsim | head) ends the events, not the run: its output files
  // (--wav, --capture, --screenshot) are still written, and what stdout no longer takes is dropped.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return krsim::KrsimMain(args, std::cout, std::cerr);
}
