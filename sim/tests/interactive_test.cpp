// The interactive mode driven by host events injected into its window (SDL's dummy video driver,
// a virtual clock): a scenario plays, the person takes over, the session is recorded, and the
// recording replays to the same events; without a display the mode says so with SDL's reason.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kernel/paths.h"
#include "krsim_test_support.h"

namespace krsim::testing {
namespace {

using nlohmann::json;

struct HostEvent {
  int pass;  // of the window's loop, one every 16 ms of machine time
  Uint32 type;
  int x = 0, y = 0;
  Uint8 button = SDL_BUTTON_LEFT;  // the finger; the right button is a mouse
  SDL_Keycode key = 0;             // SDL_KEYDOWN, SDL_KEYUP
};

void Push(const HostEvent& h) {
  SDL_Event e{};
  e.type = h.type;
  if (h.type == SDL_MOUSEMOTION) {
    e.motion.x = h.x, e.motion.y = h.y;
  } else if (h.type == SDL_MOUSEBUTTONDOWN || h.type == SDL_MOUSEBUTTONUP) {
    e.button.x = h.x, e.button.y = h.y, e.button.button = h.button;
  } else if (h.type == SDL_KEYDOWN || h.type == SDL_KEYUP) {
    e.key.keysym.sym = h.key;
  }
  SDL_PushEvent(&e);
}

HostEvent KeyDown(int pass, SDL_Keycode key) { return {pass, SDL_KEYDOWN, 0, 0, 0, key}; }
HostEvent KeyUp(int pass, SDL_Keycode key) { return {pass, SDL_KEYUP, 0, 0, 0, key}; }

// The window's loop pushes the script's events of each pass before it pumps.
InteractiveOptions Scripted(const std::vector<HostEvent>& script, int& pass) {
  InteractiveOptions interactive;
  interactive.clock = sim::ClockMode::kVirtual;
  interactive.monitor = [](std::string*) { return false; };  // nothing typed
  interactive.before_pump = [&script, &pass] {
    for (const HostEvent& h : script) {
      if (h.pass == pass) Push(h);
    }
    ++pass;
  };
  return interactive;
}

// Everything but the description of the machine, which says the first run was interactive, and
// the schedule's digest: the window's loop is a thread the replay does not have.
std::vector<json> WithoutMachine(const std::vector<json>& lines) {
  std::vector<json> out;
  for (const json& j : lines) {
    if (j["event"] == "machine") continue;
    out.push_back(j);
    out.back().erase("schedule");
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Interactive, ARecordedSessionReplaysToTheSameEvents) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  TestFolder folder;
  // The scenario plays first, in the window; the person's events before its end are not theirs.
  folder.Write("first.txt", "plug touch\nwait 40\ntouch 1 10 10\nwait 30\nlift 1\nwait 100\n");
  const std::vector<HostEvent> script = {
      {2, SDL_MOUSEBUTTONDOWN, 50, 50},  // while the scenario plays: ignored
      {3, SDL_MOUSEBUTTONUP, 50, 50},
      {15, SDL_MOUSEMOTION, 5, 5},       // no button: no finger
      {20, SDL_MOUSEBUTTONDOWN, 100, 200},
      {22, SDL_MOUSEMOTION, 150, 220},
      {25, SDL_MOUSEMOTION, 900, 700},   // dragged off the window: the finger stays at the edge
      {27, SDL_MOUSEBUTTONUP, 900, 700},
      {40, SDL_QUIT},
  };
  int pass = 0;
  InteractiveOptions interactive = Scripted(script, pass);
  const std::string recording = folder / "session.txt";
  Ran live = Krsim({"--json", "--interactive", "--record", recording, folder / "first.txt"}, interactive);
  ASSERT_EQ(live.code, 0) << live.errors;
  EXPECT_NE(live.errors.find("the mouse is the finger on KRU1:"), std::string::npos) << live.errors;
  const std::vector<json> live_lines = JsonLines(live.out);
  ASSERT_FALSE(live_lines.empty());
  EXPECT_EQ(live_lines.front()["interactive"], true);

  // The recording: the scenario's commands, then the person's, with the waits between them.
  std::istringstream recorded(ReadFile(recording));
  std::vector<std::string> commands;
  for (std::string line; std::getline(recorded, line);) {
    if (line.rfind("wait ", 0) != 0 && line.rfind("#", 0) != 0) commands.push_back(line);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"seed 1", "screen 800x600", "plug touch", "touch 1 10 10", "lift 1", "touch 1 100 200",
                                                "touch 1 150 220", "touch 1 799 599", "lift 1"}));

  Ran replay = Krsim({"--json", recording});
  ASSERT_EQ(replay.code, 0) << replay.errors;
  const std::vector<json> replay_lines = JsonLines(replay.out);
  EXPECT_EQ(WithoutMachine(replay_lines), WithoutMachine(live_lines)) << ReadFile(recording);
  size_t pointer = 0;
  for (const json& e : replay_lines) pointer += e["event"] == "pointer";
  EXPECT_GT(pointer, 10u);
}

// The person's other hands: the right button (a mouse) and the keys, recorded as click and key
// lines at their times, replay to the same events: the panel's windows come and go as they did.
TEST(Interactive, ARecordedSessionOfTheMouseAndTheKeysReplaysToTheSameEvents) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  TestFolder folder;
  folder.Write("first.txt", "plug touch\nrun KRPANEL.EXE\nwait 300\n");
  const std::vector<HostEvent> script = {
      {30, SDL_MOUSEBUTTONDOWN, 399, 188, SDL_BUTTON_RIGHT},  // KRU1:'s line
      {36, SDL_MOUSEBUTTONUP, 399, 188, SDL_BUTTON_RIGHT},
      {50, SDL_MOUSEBUTTONDOWN, 297, 409, SDL_BUTTON_RIGHT},  // Calibration
      {51, SDL_MOUSEMOTION, 320, 420},                        // dragged: the click was the press
      {58, SDL_MOUSEBUTTONUP, 320, 420, SDL_BUTTON_RIGHT},
      KeyDown(80, SDLK_ESCAPE),                               // at the first target: no calibration
      KeyUp(82, SDLK_ESCAPE),
      KeyDown(100, SDLK_LSHIFT),                              // focus back and forth in the dialog
      KeyDown(101, SDLK_TAB),
      KeyUp(102, SDLK_TAB),
      KeyUp(103, SDLK_LSHIFT),
      KeyDown(110, SDLK_TAB),
      KeyUp(111, SDLK_TAB),
      {130, SDL_MOUSEBUTTONDOWN, 500, 409, SDL_BUTTON_RIGHT},  // Exit
      {131, SDL_MOUSEBUTTONUP, 500, 409, SDL_BUTTON_RIGHT},
      {160, SDL_QUIT},
  };
  int pass = 0;
  const std::string recording = folder / "session.txt";
  Ran live = Krsim({"--json", "--interactive", "--record", recording, folder / "first.txt"}, Scripted(script, pass));
  ASSERT_EQ(live.code, 0) << live.errors;
  std::istringstream recorded(ReadFile(recording));
  std::vector<std::string> commands;
  for (std::string line; std::getline(recorded, line);) {
    if (line.rfind("wait ", 0) != 0 && line.rfind("#", 0) != 0) commands.push_back(line);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"seed 1", "screen 800x600", "plug touch", "run KRPANEL.EXE", "click 399 188", "click 297 409",
                                                "key Escape", "key Shift+Tab", "key Tab", "click 500 409"}));
  const std::vector<json> live_lines = JsonLines(live.out);
  std::vector<std::string> story;
  for (const json& e : live_lines) {
    const std::string kind = e["event"];
    if (kind == "window-shown" || kind == "window-hidden" || kind == "exited" || kind.rfind("pointer-", 0) == 0) {
      story.push_back(kind + (e.contains("class") ? " " + e["class"].get<std::string>() : ""));
    }
  }
  EXPECT_EQ(story, (std::vector<std::string>{"window-shown KRPANEL", "window-shown Dialog", "window-hidden Dialog",
                                             "pointer-suspended", "pointer-resumed", "window-shown Dialog",
                                             "window-hidden Dialog", "window-hidden KRPANEL", "exited"}))
      << "the panel and its dialog; the calibration, left by Escape; the dialog again; Exit";
  Ran replay = Krsim({"--json", recording});
  ASSERT_EQ(replay.code, 0) << replay.errors;
  EXPECT_EQ(WithoutMachine(JsonLines(replay.out)), WithoutMachine(live_lines)) << ReadFile(recording);
}

// The panel started by --run on the touch screen of sim/scenarios/mis_mounted_panel.txt: the
// person's finger misses the buttons, a mouse (the right button) starts the calibration, the
// finger touches the four targets and SAVE, and from then on lands where it touches: Exit ends
// the panel.
TEST(Interactive, APersonCalibratesAMisMountedPanelWithTheHostMouseAsTheFinger) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto tap = [](int pass, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    return std::vector<HostEvent>{{pass, SDL_MOUSEBUTTONDOWN, x, y, button}, {pass + 6, SDL_MOUSEBUTTONUP, x, y, button}};
  };
  std::vector<HostEvent> script;
  for (const std::vector<HostEvent>& gesture : {
           tap(20, 500, 409),                     // the finger on Exit: it lands elsewhere
           tap(40, 399, 188, SDL_BUTTON_RIGHT),   // the mouse on KRU1:'s line
           tap(50, 297, 409, SDL_BUTTON_RIGHT),   // and on Calibration
           tap(70, 16, 16), tap(90, 784, 16), tap(110, 784, 584), tap(130, 16, 584),  // the targets
           tap(160, 400, 300),                    // the result screen: a test touch at the centre
           tap(180, 313, 422),                    // SAVE
           tap(210, 500, 409),                    // Exit, with the finger
       }) {
    script.insert(script.end(), gesture.begin(), gesture.end());
  }
  script.push_back({240, SDL_QUIT});
  int pass = 0;
  const std::string mounted = (sim::SourceDir() / "sim" / "scenarios" / "mis_mounted_panel.txt").string();
  Ran r = Krsim({"--json", "--interactive", "--run", "KRPANEL.EXE", mounted}, Scripted(script, pass));
  ASSERT_EQ(r.code, 0) << r.errors;
  std::vector<json> presses;  // the finger's presses, as the pointer took them
  std::vector<std::string> story;
  for (const json& e : Events(JsonLines(r.out))) {
    if (e["event"] == "pointer" && e.value("device", "") == "KRU1:" && (e["flags"].get<unsigned>() & 0x0002)) {
      presses.push_back(e);
    } else if (e["event"] == "record" && !e["changes"].empty()) {
      story.push_back("calibrated " + e["changes"].back().dump());
    } else if (e["event"] == "exited" || e["event"] == "started") {
      story.push_back(e["event"].get<std::string>() + " " + e["program"].get<std::string>());
    }
  }
  EXPECT_EQ(story, (std::vector<std::string>{"started KRPANEL.EXE",
                                             R"(calibrated {"field":"OrientationCode","new":6,"old":0})",
                                             "exited KRPANEL.EXE"}));
  ASSERT_EQ(presses.size(), 4u) << "the finger's presses with pointer output on: Exit, the test touch, SAVE, Exit";
  auto distance = [](const json& e, int x, int y) {
    return std::max(std::abs(e["px"].get<int>() - x), std::abs(e["py"].get<int>() - y));
  };
  EXPECT_GT(distance(presses[0], 500, 409), 50) << "uncalibrated, the finger misses: " << presses[0].dump();
  EXPECT_LE(distance(presses[1], 400, 300), 1) << presses[1].dump();
  EXPECT_LE(distance(presses[2], 313, 422), 1) << presses[2].dump();
  EXPECT_LE(distance(presses[3], 500, 409), 1) << presses[3].dump();
}

// The monitor: scenario lines typed while the person has the machine are carried out as they
// come, recorded with the rest; a bad one is told on stderr and the session goes on.
TEST(Interactive, CommandsTypedOnTheMonitorAreCarriedOutAndRecorded) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  TestFolder folder;
  const std::vector<HostEvent> script = {{60, SDL_QUIT}};
  std::atomic<int> pass{0};
  struct Typed {
    int pass;
    const char* line;
  };
  const std::vector<Typed> typed = {
      {10, "plug touch"}, {20, "tone 2"}, {25, "bogus 1"}, {30, "touch 2 900 10"}, {35, "report 2 1 512 512"},
      {40, "unplug 2"},
  };
  size_t next = 0;
  InteractiveOptions interactive;
  interactive.clock = sim::ClockMode::kVirtual;
  interactive.before_pump = [&] {
    for (const HostEvent& h : script) {
      if (h.pass == pass) Push(h);
    }
    ++pass;
  };
  interactive.monitor = [&](std::string* line) {
    if (next == typed.size() || typed[next].pass > pass) return false;
    *line = typed[next++].line;
    return true;
  };
  const std::string recording = folder / "session.txt";
  Ran r = Krsim({"--json", "--interactive", "--record", recording}, interactive);
  ASSERT_EQ(r.code, 0) << r.errors;
  EXPECT_NE(r.errors.find("krsim: interactive: scenario commands typed on standard input are carried out"),
            std::string::npos)
      << r.errors;
  EXPECT_NE(r.errors.find("krsim: monitor: unknown command 'bogus'"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("krsim: monitor: touch: X: 900 is out of range (0 to 799)"), std::string::npos) << r.errors;
  std::vector<std::string> kru2;
  for (const json& e : Events(JsonLines(r.out))) {
    if (e.value("device", "") == "KRU2:") kru2.push_back(e["event"].get<std::string>());
  }
  EXPECT_EQ(kru2, (std::vector<std::string>{"record", "attached", "tone", "pointer", "pointer", "detached"}))
      << "plugged, its tone, its report (and the release as it goes), pulled out";
  const std::string text = ReadFile(recording);
  for (const char* line : {"\nplug touch\n", "\ntone 2\n", "\nreport 2 1 512 512\n", "\nunplug 2\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  EXPECT_EQ(text.find("bogus"), std::string::npos) << "what failed is not recorded";
}

TEST(Interactive, WithoutADisplayItSaysWhyAndStops) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  Ran r = Krsim({"--json", "--interactive"});
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.errors.find("krsim: error: "), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("no display could be opened: SDL could not start: "), std::string::npos) << r.errors;
  EXPECT_EQ(r.errors.find("the mouse is the finger"), std::string::npos) << "it claims no window";
  const std::vector<json> lines = JsonLines(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2]["event"], "error");
  EXPECT_EQ(lines.back()["event"], "summary");
  EXPECT_EQ(lines.back()["clean"], true) << "the machine still shuts down in order";
}

}  // namespace
}  // namespace krsim::testing
