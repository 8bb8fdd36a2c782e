// Played scenarios keep their own clock: every command at its scenario time, the click modes'
// events at their exact machine times, and events of one microsecond in the order they happened.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "runner.h"
#include "scenario.h"

namespace krsim {
namespace {

struct Played {
  int exit_code = 0;
  std::vector<nlohmann::json> events;  // every line but the summary
  nlohmann::json summary;
};

Played Play(const std::string& text, uint64_t seed = 1) {
  RunOptions options;
  options.json = true;
  options.seed = seed;
  std::ostringstream out, errors;
  Played p;
  p.exit_code = RunScenario(ScenarioSource::Text(text), options, out, errors);
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json j = nlohmann::json::parse(line);  // every line is valid JSON
    if (j["event"] == "summary") {
      p.summary = j;
    } else if (j["event"] != "machine") {
      p.events.push_back(j);
    }
  }
  return p;
}

// "T pointer FLAGS X Y", "T tone DIVISOR MS", "T attached KRU1:": the fields a case checks.
std::string Brief(const nlohmann::json& e) {
  std::ostringstream s;
  s << e["t"].dump() << " " << e["event"].get<std::string>();
  if (e["event"] == "pointer") {
    char flags[8];
    std::snprintf(flags, sizeof flags, "%04X", e["flags"].get<unsigned>());
    s << " " << flags << " " << e["x"] << " " << e["y"];
  } else if (e["event"] == "tone") {
    char ms[16];
    std::snprintf(ms, sizeof ms, "%.3f", e["ms"].get<double>());
    s << " " << e["divisor"] << " " << ms;
  } else if (e.contains("device")) {
    s << " " << e["device"].get<std::string>();
  }
  return s.str();
}

std::vector<std::string> Briefs(const Played& p) {
  std::vector<std::string> out;
  for (const auto& e : p.events) out.push_back(Brief(e));
  return out;
}

// Two touches of scripted reports: a tap of two touched reports, then a second touch 30 ms after
// the lift-off that stays down for 110 ms. The touch screen sends nothing of its own (rate=0).
std::string TwoTouches(int click_mode) {
  return "plug touch rate=0\n"
         "option 1 ClickMode " + std::to_string(click_mode) + "\n"
         "wait 100\n"
         "report 1 1 500 400\n"
         "wait 10\n"
         "report 1 1 502 400\n"
         "wait 10\n"
         "report 1 0 502 400\n"
         "wait 30\n"
         "report 1 1 600 300\n"
         "wait 10\n"
         "report 1 1 610 300\n"
         "wait 100\n"
         "report 1 0 610 300\n"
         "wait 200\n";
}

TEST(ScenarioTime, ClickModesGiveTheirEventsAtExactTimes) {
  // Scenario time 0 is machine time 1 ms (the boot); the plug takes 9 ms, which the first wait
  // absorbs. A report reaches mouse_event at the end of the 1 ms frame after its command, so 2 ms
  // after its scenario time. Coordinates 500, 502, 600, 610 scale to 32030, 32158,
  // 38436, 39077; 400 and 300 to 25624 and 19218.
  struct Case {
    const char* name;
    std::string scenario;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"mode 4: the button follows the finger; a lift before the hold time cancels the right button",
       "plug touch\nwait 100\nreport 1 1 500 400\nwait 10\nreport 1 1 502 400\nwait 10\nreport 1 0 502 400\nwait 100\n",
       {"10 attached KRU1:", "102 pointer 8003 32030 25624", "112 pointer 8001 32158 25624",
        "122 pointer 8005 32158 25624", "221 pointer 0000 0 0", "221 detached KRU1:"}},
      {"mode 2: a click 55 ms after the lift-off; a touch within 55 ms sends it at once",
       TwoTouches(2),
       {"10 attached KRU1:", "102 pointer 8001 32030 25624", "112 pointer 8001 32158 25624",
        "122 pointer 8001 32158 25624",
        // the second touch-down comes before the click: its report presses at the old position,
        // the next one releases there
        "152 pointer 8003 32158 25624", "162 pointer 8005 32158 25624", "262 pointer 8001 39077 19218",
        // 55 ms after the second lift-off the press, 55 ms later the release
        "317 pointer 0002 0 0", "372 pointer 0004 0 0", "486 pointer 0000 0 0", "486 detached KRU1:"}},
      {"mode 3: press at touch-down, release with the next report, the position held for 55 ms",
       TwoTouches(3),
       {"10 attached KRU1:", "102 pointer 8003 32030 25624", "112 pointer 8005 32030 25624",
        "122 pointer 8001 32030 25624", "152 pointer 8003 38436 19218", "162 pointer 8005 38436 19218",
        "207 pointer 0000 0 0",  // the hold ends 55 ms after the second touch-down
        "262 pointer 8001 39077 19218", "486 pointer 0000 0 0", "486 detached KRU1:"}},
      {"a feedback tone of 0 ms comes before the pointer event of its report",
       "plug touch rate=0\noption 1 FeedbackSound 2\noption 1 FeedbackDuration 0\nwait 100\n"
       "report 1 1 500 400\nwait 10\nreport 1 0 500 400\nwait 10\n",
       {"10 attached KRU1:", "102 tone 2468 0.000", "102 pointer 8003 32030 25624", "112 pointer 8005 32030 25624",
        "121 pointer 0000 0 0", "121 detached KRU1:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Played p = Play(c.scenario);
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_EQ(Briefs(p), c.events);
    EXPECT_EQ(p.summary["clean"], true) << p.summary.dump();
  }
}

// The file of the report that found the fault: 220 ms of waits once took 1271 ms of machine time.
TEST(ScenarioTime, WaitsTakeTheirTimeAndNoMore) {
  Played p = Play("plug touch\nwait 100\nreport 1 1 500 400\nwait 10\nreport 1 1 502 400\nwait 10\n"
                  "report 1 0 502 400\nwait 100\n");
  EXPECT_EQ(p.summary["machine_ms"], 222);  // 10 ms of plug, 220 ms of waits, 12 ms of unplug
  Played built_in = Play(std::string(BuiltInScenario()));
  EXPECT_EQ(built_in.summary["machine_ms"], 3732);  // 3,730 ms of waits
}

TEST(ScenarioTime, AThousandCommandsKeepNoDrift) {
  // Reports 10 ms apart, with an option written over USB after every tenth: the record's read
  // and write take machine time, which the next wait absorbs.
  std::string text = "plug touch rate=0\nwait 100\n";
  for (int i = 0; i < 1000; ++i) {
    text += "report 1 1 " + std::to_string(100 + i % 500) + " 300\n";
    if (i % 10 == 0) text += "option 1 HoldTolerance " + std::to_string(i % 200) + "\n";
    text += "wait 10\n";
  }
  Played p = Play(text);
  ASSERT_EQ(p.exit_code, 0);
  std::vector<double> times;
  for (const auto& e : p.events) {
    if (e["event"] == "pointer" && e["flags"].get<unsigned>() & 0x8000) times.push_back(e["t"].get<double>());
  }
  ASSERT_EQ(times.size(), 1000u);
  for (size_t i = 0; i < times.size(); ++i) {
    ASSERT_EQ(times[i], times[0] + 10.0 * static_cast<double>(i)) << "report " << i;
  }
  for (const auto& e : p.events) EXPECT_NE(e["event"], "overrun") << e.dump();
}

TEST(ScenarioTime, CommandsThatOverrunTheirWaitAreToldOnce) {
  // Each option is a read and a write of the record over USB: more than the 1 ms it is given.
  Played p = Play("plug touch rate=0\noption 1 HoldTolerance 1\nwait 1\noption 1 HoldTolerance 2\nwait 1\n"
                  "report 1 1 500 400\nwait 10\nreport 1 0 500 400\nwait 10\n");
  int overruns = 0;
  std::vector<double> reports;
  for (const auto& e : p.events) {
    if (e["event"] == "overrun") {
      ++overruns;
      EXPECT_EQ(e["line"], 3);  // the first wait that came too late
      EXPECT_GT(e["late_ms"].get<double>(), 0.0);
    }
    if (e["event"] == "pointer" && e["flags"].get<unsigned>() & 0x8000) reports.push_back(e["t"].get<double>());
  }
  EXPECT_EQ(overruns, 1);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1] - reports[0], 10.0);  // after an overrun the distances still hold
}

}  // namespace
}  // namespace krsim
