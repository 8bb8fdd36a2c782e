// The interactive mode driven by host events injected into its window (SDL's dummy video driver,
// a virtual clock): a scenario plays, the person takes over, the session is recorded, and the
// recording replays to the same events; without a display the mode says so with SDL's reason.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "krsim_test_support.h"

namespace krsim::testing {
namespace {

using nlohmann::json;

struct HostEvent {
  int pass;  // of the window's loop, one every 16 ms of machine time
  Uint32 type;
  int x = 0, y = 0;
};

void Push(const HostEvent& h) {
  SDL_Event e{};
  e.type = h.type;
  if (h.type == SDL_MOUSEMOTION) {
    e.motion.x = h.x, e.motion.y = h.y;
  } else if (h.type == SDL_MOUSEBUTTONDOWN || h.type == SDL_MOUSEBUTTONUP) {
    e.button.x = h.x, e.button.y = h.y, e.button.button = SDL_BUTTON_LEFT;
  }
  SDL_PushEvent(&e);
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
  InteractiveOptions interactive;
  interactive.clock = sim::ClockMode::kVirtual;
  interactive.before_pump = [&] {
    for (const HostEvent& h : script) {
      if (h.pass == pass) Push(h);
    }
    ++pass;
  };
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
  EXPECT_EQ(commands, (std::vector<std::string>{"plug touch", "touch 1 10 10", "lift 1", "touch 1 100 200",
                                                "touch 1 150 220", "touch 1 799 599", "lift 1"}));

  Ran replay = Krsim({"--json", recording});
  ASSERT_EQ(replay.code, 0) << replay.errors;
  const std::vector<json> replay_lines = JsonLines(replay.out);
  EXPECT_EQ(WithoutMachine(replay_lines), WithoutMachine(live_lines)) << ReadFile(recording);
  size_t pointer = 0;
  for (const json& e : replay_lines) pointer += e["event"] == "pointer";
  EXPECT_GT(pointer, 10u);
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
