/*
 * Turns an argument list into one finished run: ParseCommandLine fills a CommandLine through the
 * kFlags table, and KrsimMain answers the printing options itself or hands a scenario to
 * RunScenario, RunSeeds or RunInteractive. A seed or screen size comes from its flag first, then
 * (for the seed) from KR_SEED, then from the scenario's own line, then from the default;
 * seed_given and screen_given keep that order. Usage reads the same table, so an option is parsed
 * and documented from one entry. A fault found while parsing ends in exit code 2 before anything
 * is played.
 */
#include "command_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>

#include "fd_output.h"
#include "number_text.h"
#include "stdin_lines.h"
#include "terminal_text.h"

namespace krsim {
namespace {

namespace fs = std::filesystem;
using kr::Status;

// The fault of a flag's value; ParseCommandLine puts the flag's name before it.
kr::Error Bad(std::string message) { return kr::Error{std::move(message)}; }

// The folder test comes first because on Linux a folder can be opened for reading, so the stream
// alone would let it through. With the error_code overload a missing path is simply not a folder,
// and the failed open reports it.
Status Readable(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return Bad(path + " is a folder, not a file");
  std::ifstream in(path);
  if (!in) return Bad("cannot read " + path);
  return kr::Ok();
}

// A file that can be created or overwritten, without touching it now.
Status Writable(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return Bad(path + " is a folder, not a file");
  // An existing file is judged by its own permission; the folder's matters only for a name that
  // has to be created.
  if (fs::exists(path, ec)) return access(path.c_str(), W_OK) == 0 ? kr::Ok() : Bad("cannot write " + path);
  // A bare name such as out.wav has an empty parent path, which means the current folder. For
  // logs/out.wav the folder is logs, and it must exist already, since nothing here creates it.
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, ec)) return Bad("no folder " + folder.string() + " for " + path);
  if (access(folder.c_str(), W_OK) != 0) return Bad("cannot write into " + folder.string());
  return kr::Ok();
}

Status Png(const std::string& path) {
  // Shot.PNG gives .PNG, lowered to .png, and passes; a file called just .png has no extension to
  // std::filesystem and is refused.
  std::string extension = fs::path(path).extension().string();
  // std::tolower is defined only for unsigned char values and EOF, and a byte above 0x7F is
  // negative where char is signed, hence the cast.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".png") return Bad(path + " is not a .png file");
  return Writable(path);
}

// One option. A null value makes ParseCommandLine refuse a value; other text is the placeholder
// shown by Usage and by the message for a missing value. The setter may store before it checks, as
// --wav does, since a failed parse throws the whole CommandLine away.
struct Flag {
  const char* name;
  const char* value;  // null for a flag without one
  const char* help;
  Status (*set)(CommandLine& c, const std::string& v);
};

// Usage prints these in table order. A repeated option runs its setter again, so the last value
// wins. Setters run in the order the user typed, so a rule that joins two options belongs after
// the loop in ParseCommandLine.
const Flag kFlags[] = {
    {"--json", nullptr, "JSON Lines output, one record per line (fields in the README)",
     [](CommandLine& c, const std::string&) -> Status { return c.run.json = true, kr::Ok(); }},
    {"--seed", "N", "seed of the virtual-time scheduler, 0 to 2^64-1 (default $KR_SEED, else 1)",
     [](CommandLine& c, const std::string& v) -> Status {
       const kr::Result<uint64_t> n = ParseNumber(v, 0, UINT64_MAX);
       if (!n) return n.error();
       c.run.seed = *n;
       // Keeps KrsimMain from replacing this seed with the scenario's seed line.
       c.seed_given = true;
       return kr::Ok();
     }},
    {"--seeds", "A-B", "play SCENARIO for every seed from A to B, each on a fresh machine, one output after another",
     [](CommandLine& c, const std::string& v) -> Status {
       // Split at the first dash: 1-1000 gives 1 and 1000. A lone 7 is refused, while 7-7 is a
       // range of one seed.
       const size_t dash = v.find('-');
       if (dash == std::string::npos) return Bad(Quoted(v) + " is not a range: give FIRST-LAST, such as 1-1000");
       const kr::Result<uint64_t> first = ParseNumber(v.substr(0, dash), 0, UINT64_MAX);
       if (!first) return Bad("first: " + first.error().message);
       const kr::Result<uint64_t> last = ParseNumber(v.substr(dash + 1), 0, UINT64_MAX);
       if (!last) return Bad("last: " + last.error().message);
       // RunSeeds stops only when it meets the last seed, so a range the wrong way round must not
       // get past here.
       if (*last < *first) return Bad("the last seed, " + std::to_string(*last) + ", comes before the first");
       c.seeds = std::pair{*first, *last};
       return kr::Ok();
     }},
    {"--real-time", nullptr, "run on the host clock instead of virtual time",
     [](CommandLine& c, const std::string&) -> Status { return c.run.real_time = true, kr::Ok(); }},
    {"--registry", "FILE", "the machine's registry at boot (default: the project's config/platform.reg)",
     [](CommandLine& c, const std::string& v) -> Status { return c.run.registry = v, Readable(v); }},
    {"--wav", "FILE", "also write the speaker's tones to a WAV file",
     [](CommandLine& c, const std::string& v) -> Status { return c.run.wav = v, Writable(v); }},
    {"--screenshot", "FILE.png", "save the screen after the last command (or the one that failed)",
     [](CommandLine& c, const std::string& v) -> Status { return c.run.screenshot = v, Png(v); }},
    {"--reports", nullptr, "an input event for every input report the class driver takes (device, report ID, bytes)",
     [](CommandLine& c, const std::string&) -> Status { return c.run.reports = true, kr::Ok(); }},
    {"--capture", "FILE", "also write a hid-recorder capture of every HID device plugged (the touch screens too)",
     [](CommandLine& c, const std::string& v) -> Status { return c.run.capture = v, Writable(v); }},
    {"--interactive", nullptr, "real time, the screen in a host window, the mouse as the finger (after SCENARIO, if given)",
     [](CommandLine& c, const std::string&) -> Status { return c.interactive = true, kr::Ok(); }},
    {"--record", "FILE", "with --interactive: write what was done as a scenario file that replays it",
     [](CommandLine& c, const std::string& v) -> Status { return c.record = v, Writable(v); }},
    {"--run", "PROGRAM", "with --interactive: start PROGRAM (KRPANEL.EXE) before the person takes over",
     [](CommandLine& c, const std::string& v) -> Status {
       if (v.find_first_of("/\\") != std::string::npos) return Bad(v + " is a path; give the module's name");
       return c.program = v, kr::Ok();
     }},
    {"--screen", "WxH", "the screen's size in pixels, 64x64 to 4096x4096 (default 800x600)",
     [](CommandLine& c, const std::string& v) -> Status {
       // Only a small x separates the two: 640x480 splits at index 3, and 640X480 is refused. Both
       // sides are checked before either is stored.
       const size_t x = v.find('x');
       if (x == std::string::npos) return Bad(Quoted(v) + " is not a size: give WIDTHxHEIGHT, such as 640x480");
       const kr::Result<uint64_t> w = ParseNumber(v.substr(0, x), 64, 4096);
       if (!w) return Bad("width: " + w.error().message);
       const kr::Result<uint64_t> h = ParseNumber(v.substr(x + 1), 64, 4096);
       if (!h) return Bad("height: " + h.error().message);
       c.run.screen_width = static_cast<int>(*w);
       c.run.screen_height = static_cast<int>(*h);
       c.screen_given = true;
       return kr::Ok();
     }},
    {"--print-scenario", nullptr, "print the built-in scenario and exit",
     [](CommandLine& c, const std::string&) -> Status { return c.print_scenario = true, kr::Ok(); }},
    {"--version", nullptr, "print krsim's version and exit",
     [](CommandLine& c, const std::string&) -> Status { return c.version = true, kr::Ok(); }},
    {"--help", nullptr, "this text",
     [](CommandLine& c, const std::string&) -> Status { return c.help = true, kr::Ok(); }},
};

// --seeds plays many runs into one standard output: no option that names one run's file, nor one
// seed, nor the window. KR_SEED gives way to it, as to --seed.
Status SeedsAlone(const CommandLine& c, bool seed_from_environment) {
  // KR_SEED=7 with --seeds 1-3 passes, but --seed 7 with it is refused. The rows are tried in
  // order, and the first one given is the one named.
  const std::pair<bool, const char*> alone[] = {
      {c.seed_given && !seed_from_environment, "--seed"}, {c.interactive, "--interactive"},
      {!c.run.wav.empty(), "--wav"},                     {!c.run.capture.empty(), "--capture"},
      {!c.run.screenshot.empty(), "--screenshot"},
  };
  for (const auto& [given, name] : alone) {
    if (given) return Bad(std::string("--seeds plays many runs: it cannot go with ") + name);
  }
  return kr::Ok();
}

const Flag* FindFlag(const std::string& name) {
  // The short form has no row of its own, so it stays out of the list Usage prints.
  if (name == "-h") return FindFlag("--help");
  for (const Flag& f : kFlags) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// Every seed of the range in turn, each run on a fresh machine and written as it would be alone;
// the exit code is the worst of theirs.
int RunSeeds(const ScenarioSource& scenario, RunOptions options, uint64_t first, uint64_t last, std::ostream& out,
             std::ostream& errors) {
  int code = 0;
  // The end is tested after the run and by equality: with last at 2^64-1, a condition seed <= last
  // would hold forever, as seed wraps to 0. A range 3-5 plays 3, 4 and 5. It needs first <= last.
  for (uint64_t seed = first;; ++seed) {
    options.seed = seed;
    code = std::max(code, RunScenario(scenario, options, out, errors));
    if (seed == last) return code;
  }
}

}  // namespace

// args must not hold the program's own name, which would be taken as the scenario file. The
// environment is read first so that flags overwrite it, then each argument in order, then the
// rules between options; the first fault ends the parse.
kr::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  // KR_SEED means what it means for the tests: the seed that replays a run; --seed overrides it.
  bool seed_from_environment = false;
  if (const char* env = std::getenv("KR_SEED")) {
    const kr::Result<uint64_t> n = ParseNumber(env, 0, UINT64_MAX);
    if (!n) return Bad("KR_SEED: " + n.error().message);
    c.run.seed = *n;
    c.seed_given = true;
    seed_from_environment = true;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone dash is not an option but the scenario on standard input, hence the length test.
    if (arg.size() > 1 && arg[0] == '-') {
      // Cut at the first equals sign, so --wav=a=b.wav has the value a=b.wav; without one, substr
      // takes the whole argument.
      const size_t eq = arg.find('=');
      const std::string name = arg.substr(0, eq);
      const Flag* flag = FindFlag(name);
      if (flag == nullptr) return Bad("unknown option " + Quoted(name));
      std::string value;
      if (flag->value != nullptr) {
        if (eq != std::string::npos) {
          value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
          // The next argument is taken whatever it looks like: --wav --json names a file called
          // --json. The increment keeps the loop from reading it again as an option.
          value = args[++i];
        } else {
          return Bad(name + " needs a value: " + name + " " + flag->value);
        }
        // Refused because an empty string in wav, capture, screenshot, record or program stands
        // for an option that was not given.
        if (value.empty()) return Bad(name + " needs a value: " + name + " " + flag->value);
      } else if (eq != std::string::npos) {
        return Bad(name + " takes no value");
      }
      if (const Status set = flag->set(c, value); !set) return Bad(name + ": " + set.error().message);
      // From here the seed is the user's own choice, which SeedsAlone refuses beside --seeds even
      // if KR_SEED is set too.
      if (name == "--seed") seed_from_environment = false;
    } else if (c.scenario_file.empty()) {
      if (arg != "-") {
        if (const Status readable = Readable(arg); !readable) return Bad("SCENARIO: " + readable.error().message);
      }
      c.scenario_file = arg;
    } else {
      return Bad("one scenario file only: " + Quoted(c.scenario_file) + " and " + Quoted(arg));
    }
  }
  // Checked after the loop, so that --record may stand before --interactive.
  if (!c.record.empty() && !c.interactive) return Bad("--record needs --interactive");
  if (c.seeds) {
    if (Status alone = SeedsAlone(c, seed_from_environment); !alone) return std::move(alone).error();
    // RunSeeds sets the seed anew for each run; marking it given keeps the scenario's seed line
    // from replacing it in between.
    c.run.seed = c.seeds->first;
    c.seed_given = true;
  }
  if (!c.program.empty() && !c.interactive) {
    return Bad("--run needs --interactive (a scenario starts a program with its line 'run PROGRAM')");
  }
  return c;
}

std::string Usage() {
  std::ostringstream s;
  s << "usage: krsim [options] [SCENARIO]\n"
       "Boots the simulated CE machine (KRCLASS installed), plays SCENARIO (default: the built-in tap,\n"
       "drag and right click; - reads it from standard input) and prints every event as it happens,\n"
       "then a summary.\n\n"
       "options:\n";
  for (const Flag& f : kFlags) {
    std::string head = std::string(f.name) + (f.value ? std::string(" ") + f.value : "");
    // The help text starts 23 characters after the indent: --seed N is 8 long and gets 15 spaces.
    // A head of 23 or more gets one space, without the subtraction, which is unsigned and would
    // wrap.
    s << "  " << head << std::string(head.size() < 23 ? 23 - head.size() : 1, ' ') << f.help << "\n";
  }
  s << "\nscenario lines (# starts a comment; times in ms of machine time; paths relative to the file):\n";
  std::istringstream synopsis(ScenarioSynopsis());
  for (std::string line; std::getline(synopsis, line);) s << "  " << line << "\n";
  s << "\nunits: touch X Y are screen pixels; report X Y controller units (0-1023 calibrated);\n"
       "pointer events give x, y in 0-65535 with the screen pixel beside them.\n"
       "exit status: 0 ran, 1 the scenario or the machine failed, 2 usage.\n";
  return s.str();
}

int KrsimMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors,
              const InteractiveOptions& interactive, std::istream* in) {
  kr::Result<CommandLine> parsed = ParseCommandLine(args);
  if (!parsed) {
    errors << "krsim: " << TerminalSafe(parsed.error().message) << "\nkrsim --help lists the options\n";
    return 2;
  }
  CommandLine& c = *parsed;
  // When several of these are asked for, help wins over the built-in scenario, and that over the
  // version. The options are all checked by now, so a bad one beside --help still ends in 2.
  if (c.help) {
    out << Usage();
    return 0;
  }
  if (c.print_scenario) {
    out << BuiltInScenario();
    return 0;
  }
  if (c.version) {
    out << kVersion << "\n";
    return 0;
  }
  ScenarioSource scenario = ScenarioSource::Text(c.interactive ? "" : std::string(BuiltInScenario()));
  if (c.scenario_file == "-") {
    // Read whole, since a scenario is read twice (checked, then played); its paths are taken from
    // the folder krsim was started in.
    std::ostringstream text;
    text << (in != nullptr ? *in : std::cin).rdbuf();
    scenario = ScenarioSource::Text(text.str(), ScenarioContext{fs::current_path()});
  } else if (!c.scenario_file.empty()) {
    scenario = ScenarioSource::File(c.scenario_file, ScenarioContext{});
    // Relative paths inside the scenario count from the file's own folder: tests/tap.txt, started
    // from /work, gives /work/tests.
    scenario.context.base_dir = fs::absolute(c.scenario_file).parent_path();
  }
  // The scenario's own settings, where no flag gave them; a bad one is the scenario's error.
  if (const kr::Result<ScenarioSettings> settings = ReadSettings(scenario)) {
    if (settings->seed && !c.seed_given) c.run.seed = *settings->seed;
    if (settings->screen_width && !c.screen_given) {
      c.run.screen_width = *settings->screen_width;
      c.run.screen_height = *settings->screen_height;
    }
  }
  // The size is final only once flags and scenario settings are merged, and the context must carry
  // the same one as the run.
  scenario.context.screen_width = c.run.screen_width;
  scenario.context.screen_height = c.run.screen_height;
  if (!c.interactive) {
    // A run that holds its lines writes them also when it is interrupted or killed; the
    // interactive mode writes each as it comes, and its window takes those signals as a request
    // to close.
    if (auto* standard_output = dynamic_cast<FdOutput*>(out.rdbuf())) WriteHeldOnFatalSignals(standard_output, true);
    if (!c.seeds) return RunScenario(scenario, c.run, out, errors);
    return RunSeeds(scenario, c.run, c.seeds->first, c.seeds->second, out, errors);
  }
  InteractiveOptions options = interactive;
  options.record = c.record;
  options.run = c.program;
  // The monitor reads standard input, unless a test gave its own or the scenario came from there.
  std::optional<StdinLines> typed;
  if (!options.monitor && c.scenario_file != "-") {
    typed.emplace();
    // The lambda holds a reference to typed, which is declared outside this block so that it
    // outlives the RunInteractive call below.
    options.monitor = [&typed](std::string* line) { return typed->Next(line); };
  }
  return RunInteractive(scenario, c.run, options, out, errors);
}

}  // namespace krsim
