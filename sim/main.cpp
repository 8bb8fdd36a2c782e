// krsim: boots the simulated machine on config/platform.reg with KRCLASS installed, plays a
// scenario (the built-in one unless a file is given), and prints what the machine did; or, with
// --interactive, shows the machine's screen in a host window with the mouse as the finger.
//
//   krsim [--json] [--seed N] [--real-time] [--registry FILE] [--wav FILE] [SCENARIO]
//   krsim --interactive
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "interactive.h"
#include "runner.h"
#include "scenario.h"

namespace {

void Usage() {
  std::puts(
      "usage: krsim [options] [SCENARIO]\n"
      "  SCENARIO          a scenario file to play (default: the built-in tap, drag and right click)\n"
      "  --json            JSON Lines output, one event per line\n"
      "  --seed N          seed of the virtual-time scheduler (default 1)\n"
      "  --real-time       run on the host clock instead of virtual time\n"
      "  --registry FILE   the machine's registry at boot (default: the project's config/platform.reg)\n"
      "  --wav FILE        also write the speaker's tones to a WAV file\n"
      "  --interactive     real time, one touch screen, the screen in a host window, the mouse as the finger\n"
      "  --print-scenario  print the built-in scenario and exit\n"
      "scenario lines: plug touch [vid=N pid=N rel=N rate=HZ] | unplug N | wait MS | touch N X Y |\n"
      "                lift N | report N STATE X Y | option N FIELD VALUE | tone N   (# comments)");
}

}  // namespace

int main(int argc, char** argv) {
  krsim::RunOptions options;
  // KR_SEED means what it means for the tests: the seed that replays a run.
  if (const char* env = std::getenv("KR_SEED")) options.seed = std::strtoull(env, nullptr, 0);
  std::string file;
  bool interactive = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--real-time") {
      options.real_time = true;
    } else if (arg == "--seed" && (v = value())) {
      options.seed = std::strtoull(v, nullptr, 0);
    } else if (arg == "--registry" && (v = value())) {
      options.registry = v;
    } else if (arg == "--wav" && (v = value())) {
      options.wav = v;
    } else if (arg == "--interactive") {
      interactive = true;
    } else if (arg == "--print-scenario") {
      std::cout << krsim::BuiltInScenario();
      return 0;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
      file = arg;
    } else {
      Usage();
      return 2;
    }
  }
  if (interactive) return krsim::RunInteractive(options, std::cout);
  std::string text(krsim::BuiltInScenario());
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in) {
      std::cerr << "krsim: cannot read " << file << "\n";
      return 2;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
  }
  return krsim::RunScenario(krsim::ParseScenario(text), options, std::cout);
}
