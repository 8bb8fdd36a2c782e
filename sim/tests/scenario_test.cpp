// A played scenario's output: every kind of record in JSON Lines parsed back with the fields the
// README gives it, and the text lines with the device, the flags by name and the pixels.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "krsim_test_support.h"
#include "runner.h"
#include "scenario.h"

namespace krsim::testing {
namespace {

using nlohmann::json;

// The scenario of every kind of event: a touch screen with a feedback tone, a HID keyboard whose
// power key asks the machine to suspend, a screenshot, an overrun, and a last line that fails.
std::string EveryKind(const TestFolder& folder) {
  // A keyboard's system control keys (HID Usage Tables, Generic Desktop 0x80), report ID 1:
  //   05 01  Usage Page (Generic Desktop)      09 80  Usage (System Control)
  //   a1 01  Collection (Application)          85 01  Report ID (1)
  //   19 81  Usage Minimum (System Power Down) 29 83  Usage Maximum (System Wake Up)
  //   15 00 25 01 75 01 95 03 81 02            three 1-bit buttons: power, sleep, wake
  //   95 05 81 03                              five bits of padding
  //   c0     End Collection
  folder.Write("keys.hid",
               "# the power key pressed and released\n"
               "R: 27 05 01 09 80 a1 01 85 01 19 81 29 83 15 00 25 01 75 01 95 03 81 02 95 05 81 03 c0\n"
               "N: KIRNO Power Keys\n"
               "I: 3 2a7e 0501\n"
               "E: 000000.000000 2 01 01\n"
               "E: 000000.020000 2 01 00\n");
  return "plug touch rate=0\n"
         "option 1 FeedbackSound 2\n"
         "wait 1\n"                      // the options took longer: an overrun
         "report 1 1 512 512\n"
         "wait 20\n"
         "report 1 0 512 512\n"
         "wait 200\n"
         "plug hid keys.hid\n"
         "replay 1 keys.hid\n"
         "wait 10\n"
         "screenshot shot.png\n"
         "unplug hid 1\n"
         "unplug 1\n"
         "tone 1\n";                      // KRU1: is gone
}

TEST(ScenarioOutput, EveryKindOfRecordParsesBackWithItsFields) {
  TestFolder folder;
  folder.Write("s.txt", EveryKind(folder));
  Ran r = Krsim({"--json", folder / "s.txt"});
  EXPECT_EQ(r.code, 1) << "the last line fails";
  const std::vector<json> lines = JsonLines(r.out);
  ASSERT_GE(lines.size(), 3u) << r.out;
  // The description of the machine comes first, the summary last; neither has a time.
  EXPECT_EQ(lines.front(), json::parse(R"({"event":"machine","clock":"virtual","seed":1,"screen_width":800,
                                          "screen_height":600,"interactive":false})"));
  const json& summary = lines.back();
  EXPECT_EQ(summary["event"], "summary");
  std::set<std::string> kinds;
  double last_t = 0;
  for (const json& e : Events(lines)) {
    SCOPED_TRACE(e.dump());
    const std::string kind = e["event"];
    kinds.insert(kind);
    ASSERT_TRUE(e["t"].is_number());
    EXPECT_GE(e["t"].get<double>(), last_t) << "records come in time order";
    last_t = e["t"].get<double>();
    if (kind == "pointer") {
      EXPECT_EQ(e["device"], "KRU1:");
      EXPECT_TRUE(e["flags"].is_number_unsigned());
      EXPECT_TRUE(e["x"].is_number_unsigned() && e["y"].is_number_unsigned());
      EXPECT_EQ(e.contains("px"), (e["flags"].get<unsigned>() & 0x8000) != 0) << "pixels for absolute events only";
    } else if (kind == "tone") {
      EXPECT_EQ(e["device"], "KRU1:");
      EXPECT_TRUE(e["divisor"].is_number_unsigned() && e["hz"].is_number() && e["ms"].is_number());
    } else if (kind == "attached" || kind == "detached") {
      EXPECT_EQ(e["device"], "KRU1:");
    } else if (kind == "plugged") {
      json want = json::parse(R"({"event":"plugged","device":"hid1","vid":10878,"pid":1281,
                                  "name":"KIRNO Power Keys","driver":"KRCLASS.DLL"})");
      want["t"] = e["t"];
      EXPECT_EQ(e, want);
    } else if (kind == "unplugged") {
      EXPECT_EQ(e["device"], "hid1");
    } else if (kind == "power") {
      EXPECT_EQ(e["device"], "hid1") << "the interrupt thread works for the keyboard";
      EXPECT_EQ(e["state"], "");
      EXPECT_EQ(e["flags"], 0x00200000);
      EXPECT_EQ(e["flag_names"], "SUSPEND");
    } else if (kind == "screenshot") {
      EXPECT_EQ(e["file"], folder / "shot.png");
    } else if (kind == "overrun") {
      EXPECT_EQ(e["line"], 3);
      EXPECT_GT(e["late_ms"].get<double>(), 0);
    } else if (kind == "record") {
      EXPECT_EQ(e["device"], "KRU1:");
      ASSERT_TRUE(e["changes"].is_array());
    } else if (kind == "error") {
      EXPECT_EQ(e["line"], 14);
      EXPECT_EQ(e["message"], "no touch screen KRU1:");
    } else {
      ADD_FAILURE() << "an undocumented kind";
    }
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"pointer", "tone", "attached", "detached", "plugged", "unplugged", "power",
                                          "screenshot", "overrun", "error", "record"}));
  EXPECT_TRUE(std::filesystem::exists(folder / "shot.png"));
  // The summary counts what was written.
  EXPECT_EQ(summary["commands"], 13) << "carried out";
  EXPECT_EQ(summary["plugged"], 1);
  EXPECT_EQ(summary["power"], 1) << "the press; the release asks for nothing";
  EXPECT_EQ(summary["attached"], 1);
  EXPECT_EQ(summary["detached"], 1);
  EXPECT_EQ(summary["errors"], 1);
  EXPECT_EQ(summary["clean"], true);
  EXPECT_TRUE(summary["machine_ms"].is_number());
  EXPECT_NE(r.errors.find("krsim: error: at "), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("line 14: no touch screen KRU1:"), std::string::npos) << r.errors;
}

// The records of a program: the panel started, its windows, a calibration whose four targets are
// passed with Enter (so all four samples are alike and the direction check fails), the message
// box answered, and Exit. Every record but the pointer's, with all its fields.
TEST(ScenarioOutput, AProgramsRecordsParseBackWithTheirFields) {
  TestFolder folder;
  folder.Write("s.txt",
               "plug touch\nrun KRPANEL.EXE\nwait 300\nclick-text KRU1:\nclick-text Calibration\nwait 300\n"
               "key Enter\nwait 100\nkey Enter\nwait 100\nkey Enter\nwait 100\nkey Enter\nwait 300\n"
               "click-text OK\nwait 300\nclick-text Exit\nwait-exit\n");
  Ran r = Krsim({"--json", folder / "s.txt"});
  ASSERT_EQ(r.code, 0) << r.errors;
  const std::vector<json> lines = JsonLines(r.out);
  std::vector<json> got;
  for (json e : Events(lines)) {
    if (e["event"] == "pointer") continue;
    EXPECT_TRUE(e["t"].is_number()) << e.dump();
    e.erase("t");
    got.push_back(e);
  }
  const char* const kDirection =
      "Incorrect Panel Direction! ( 00000000 - 00000000 )\nIt may be caused by the Pinout of Touch Panel is not "
      "supported or touched on incorrect position during the calibration.";
  const std::vector<json> want = {
      json::parse(R"({"event":"record","device":"KRU1:","changes":[]})"),  // the driver's write at attach
      json::parse(R"({"event":"attached","device":"KRU1:"})"),
      json::parse(R"({"event":"started","program":"KRPANEL.EXE","process":2})"),
      json::parse(R"({"event":"window-shown","title":"KRPANEL","class":"KRPANEL"})"),
      json::parse(R"({"event":"window-shown","title":"KIRNO Touchscreen Control Panel","class":"Dialog"})"),
      json::parse(R"({"event":"window-hidden","title":"KIRNO Touchscreen Control Panel","class":"Dialog"})"),
      json::parse(R"({"event":"pointer-suspended","device":"KRU1:"})"),
      // The calibration beeps as it takes each target (Enter takes it without a touch).
      json::parse(R"({"event":"beep","type":0})"), json::parse(R"({"event":"beep","type":0})"),
      json::parse(R"({"event":"beep","type":0})"), json::parse(R"({"event":"beep","type":0})"),
      json::parse(R"({"event":"pointer-resumed","device":"KRU1:"})"),
      json{{"event", "box-shown"}, {"caption", "Calibration"}, {"text", kDirection}},
      json::parse(R"({"event":"box-closed","caption":"Calibration","button":"OK","result":1})"),
      json::parse(R"({"event":"window-shown","title":"KIRNO Touchscreen Control Panel","class":"Dialog"})"),
      json::parse(R"({"event":"window-hidden","title":"KIRNO Touchscreen Control Panel","class":"Dialog"})"),
      json::parse(R"({"event":"window-hidden","title":"KRPANEL","class":"KRPANEL"})"),
      json::parse(R"({"event":"exited","program":"KRPANEL.EXE","code":0,"left_behind":0})"),
      json::parse(R"({"event":"detached","device":"KRU1:"})"),
  };
  EXPECT_EQ(got, want) << r.out;
  const json& summary = lines.back();
  EXPECT_EQ(summary["programs"], 1);
  EXPECT_EQ(summary["boxes"], 1);
  EXPECT_EQ(summary["records"], 1);
  EXPECT_EQ(summary["beeps"], 4);
  // The text lines of the same run.
  Ran text = Krsim({folder / "s.txt"});
  for (const char* line : {"  -      started    KRPANEL.EXE as process 2\n",
                           "  -      window-shown \"KIRNO Touchscreen Control Panel\" (Dialog)\n",
                           "  KRU1:  pointer-suspended\n", "  KRU1:  record     written, no field changed\n",
                           "  -      box-shown  \"Calibration\": \"Incorrect Panel Direction! ( 00000000 - 00000000 )\\nIt",
                           "  -      box-closed \"Calibration\" closed with OK\n", "  -      beep       MessageBeep(0x0)\n",
                           ", record writes: 1, beeps: 4\n",
                           "  -      exited     KRPANEL.EXE with exit code 0\n"}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  }
}

TEST(ScenarioOutput, AProgramStillRunningAtTheEndIsAskedToQuit) {
  TestFolder folder;
  folder.Write("s.txt", "plug touch\nrun KRPANEL.EXE\nwait 300\n");
  Ran r = Krsim({"--json", folder / "s.txt"});
  EXPECT_EQ(r.code, 0) << r.errors;
  std::vector<std::string> kinds;
  for (const json& e : Events(JsonLines(r.out))) kinds.push_back(e["event"]);
  ASSERT_GE(kinds.size(), 3u);
  // It quits at the scenario's end, before the touch screen is pulled out.
  EXPECT_EQ(std::vector<std::string>(kinds.end() - 3, kinds.end()),
            (std::vector<std::string>{"exited", "pointer", "detached"}));
  EXPECT_EQ(JsonLines(r.out).back()["clean"], true);
}

// A program that does not quit when asked (DEAFPROG.EXE holds KRM1: open and ignores WM_QUIT) is
// an error, and what it leaves is what the shutdown lists: its thread, not the machine's own
// service threads, which live until every shutdown.
TEST(ScenarioOutput, AProgramThatDoesNotQuitLeavesAShutdownThatIsNotClean) {
  TestFolder folder;
  folder.Write("s.txt", "plug touch\nrun DEAFPROG.EXE\nwait 100\n");
  Ran r = Krsim({"--json", folder / "s.txt"});
  EXPECT_EQ(r.code, 1) << r.errors;
  EXPECT_NE(r.errors.find("DEAFPROG.EXE did not end within 60000 ms of being asked to quit"), std::string::npos)
      << r.errors;
  const json summary = JsonLines(r.out).back();
  EXPECT_EQ(summary["clean"], false) << summary.dump();
  ASSERT_TRUE(summary["shutdown"].is_array()) << summary.dump();
  std::vector<std::string> items;
  for (const json& item : summary["shutdown"]) items.push_back(item);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].rfind("thread still alive at shutdown: 'DEAFPROG.EXE' (id ", 0), 0u) << items[0];
  for (const char* service : {"shell", "usb frames", "usb completion", "usb attach", "ndis timer"}) {
    for (const std::string& item : items) EXPECT_EQ(item.find(std::string("'") + service + "'"), std::string::npos) << item;
  }
  Ran text = Krsim({folder / "s.txt"});
  EXPECT_NE(text.out.find("\nshutdown: not clean\n  thread still alive at shutdown: 'DEAFPROG.EXE' (id "),
            std::string::npos)
      << text.out;
}

// A scenario carries its own screen and seed in lines before its first command; a flag wins.
TEST(ScenarioSettings, LinesBeforeTheFirstCommandSetTheScreenAndTheSeedUnlessAFlagDoes) {
  TestFolder folder;
  folder.Write("s.txt", "# a comment first\nscreen 640x480\n\nseed 7\nplug touch\nwait 10\ntouch 1 639 479\nwait 10\n");
  struct Case {
    std::vector<std::string> flags;
    uint64_t seed;
    int width, height;
  };
  const Case cases[] = {{{}, 7, 640, 480}, {{"--seed", "3"}, 3, 640, 480}, {{"--screen", "800x600"}, 7, 800, 600}};
  for (const Case& c : cases) {
    std::vector<std::string> args = c.flags;
    SCOPED_TRACE(args.empty() ? "no flags" : args[0]);
    args.push_back("--json");
    args.push_back(folder / "s.txt");
    Ran r = Krsim(args);
    EXPECT_EQ(r.code, 0) << r.errors;
    const json machine = JsonLines(r.out).front();
    EXPECT_EQ(machine["seed"], c.seed);
    EXPECT_EQ(machine["screen_width"], c.width);
    EXPECT_EQ(machine["screen_height"], c.height);
    json press;
    for (const json& e : Events(JsonLines(r.out))) {
      if (e["event"] == "pointer" && (e["flags"].get<unsigned>() & 0x0002)) press = e;
    }
    ASSERT_TRUE(press.is_object()) << r.out;
    EXPECT_NEAR(press["px"].get<int>(), 639, 2) << "the panel covers the screen the run has";
    EXPECT_LT(press["px"].get<int>(), c.width);
  }
  folder.Write("big.txt", "screen 640x480\ntouch 1 700 10\n");
  Ran off = Krsim({"--json", folder / "big.txt"});
  EXPECT_EQ(off.code, 1);
  EXPECT_NE(off.errors.find("line 2: touch: X: 700 is out of range (0 to 639) on the 640x480 screen"), std::string::npos)
      << off.errors;
}

TEST(ScenarioOutput, TextLinesNameTheDeviceTheFlagsAndThePixels) {
  std::ostringstream out, errors;
  const int code = RunScenario(ScenarioSource::Text("plug touch rate=0\nwait 10\nreport 1 1 512 512\nwait 10\n"
                                             "report 1 0 512 512\nwait 10\n"),
                               RunOptions{}, out, errors);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(errors.str(), "");
  const std::string text = out.str();
  EXPECT_NE(text.find("machine: virtual time, seed 1, screen 800x600 pixels\n"), std::string::npos) << text;
  // Controller unit 512 of 0-1023 scales to 32799 of 0-65535: pixel 400 of 800, 300 of 600.
  EXPECT_NE(text.find("  KRU1:  pointer    ABS|MOVE|LEFTDOWN      x 32799 = 400 px  y 32799 = 300 px\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  KRU1:  pointer    ABS|MOVE|LEFTUP        x 32799 = 400 px"), std::string::npos) << text;
  EXPECT_NE(text.find("  KRU1:  attached\n"), std::string::npos) << text;
  EXPECT_NE(text.find("shutdown: clean\n"), std::string::npos) << text;
}

TEST(ScenarioOutput, ScenarioPathsAreRelativeToTheScenarioFile) {
  TestFolder folder;
  std::filesystem::create_directories(folder.path() / "sub");
  folder.Write("sub/s.txt", "screenshot here.png\n");
  Ran r = Krsim({"--json", folder / "sub/s.txt"});
  EXPECT_EQ(r.code, 0) << r.errors;
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "sub" / "here.png"));
}

}  // namespace
}  // namespace krsim::testing
