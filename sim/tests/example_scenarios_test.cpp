// The example scenarios of sim/scenarios/, played as a user plays them: each runs to its end with
// the panel's exit code 0 and a clean shutdown, and shows its key events: the settings-record
// writes (which fields changed), the message boxes, the calibration's suspension of pointer
// output, the tones, and after a calibration the finger landing where it touched. So the examples
// cannot rot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/paths.h"
#include "krsim_test_support.h"

namespace krsim::testing {
namespace {

using nlohmann::json;

// A screen pixel the finger touched after the calibration, and how far the pointer may land from it.
struct Landing {
  int x, y;
};

struct Example {
  const char* file;
  std::vector<std::string> flags;
  // Every write of a settings record, in order, as "KRU1: WHAT": "unchanged"; "calibration" when
  // any of the six calibration values changed (their exact values follow the samples' noise),
  // then every other changed field as "Field old -> new".
  std::vector<std::string> writes;
  std::vector<std::string> boxes;  // "caption: text" of every message box, in order
  int suspensions;                 // pointer output suspended (and resumed as often, unless below)
  int tones;
  std::vector<Landing> after_calibration;  // KRU1:'s first presses after the last calibration write
  int resumptions = -1;                    // pointer output resumed, where not as often as suspended
};

const std::vector<Example>& Examples() {
  static const std::vector<Example> examples = {
      {"calibrate_mis_mounted.txt", {}, {"KRU1: unchanged", "KRU1: calibration, OrientationCode 0 -> 6"}, {}, 1, 0,
       {{400, 300}, {313, 422}}},
      {"calibrate_640x480.txt", {},  // its screen is its own line's
       {"KRU1: unchanged", "KRU1: calibration, OrientationCode 0 -> 3"}, {}, 1, 0, {{233, 362}}},
      {"calibrate_redo_save.txt", {},
       {"KRU1: unchanged", "KRU1: calibration, OrientationCode 0 -> 1", "KRU1: calibration, OrientationCode 1 -> 0",
        "KRU1: calibration, OrientationCode 0 -> 1"},
       {}, 2, 0, {{313, 422}}},
      {"calibrate_escape.txt", {}, {"KRU1: unchanged", "KRU1: calibration", "KRU1: calibration"}, {}, 2, 0, {}},
      {"calibrate_wrong_wiring.txt", {}, {"KRU1: unchanged"},
       {"Calibration: Incorrect Panel Direction! ( 00000101 - 00001010 )\nIt may be caused by the Pinout of Touch "
        "Panel is not supported or touched on incorrect position during the calibration."},
       1, 0, {}},
      {"options_feedback_sound.txt", {}, {"KRU1: unchanged", "KRU1: FeedbackSound 1 -> 2"}, {}, 0, 3, {}},
      {"unplugged_while_listed.txt", {}, {"KRU1: unchanged", "KRU2: unchanged", "KRU3: unchanged"},
       {"Error: Fail to open KIRNO device (KRU1:), error = 2"}, 0, 0, {}},
      // Pulled out at a target: one message, and nothing to resume on a device that has gone.
      {"calibrate_unplugged.txt", {}, {"KRU1: unchanged", "KRU2: unchanged"},
       {"Error: Fail to rending current calibration data"}, 1, 0, {}, 0},
      {"calibrate_list_follows.txt", {}, {"KRU1: unchanged", "KRU2: unchanged", "KRU3: unchanged"}, {}, 1, 0, {}},
      // Asked to quit on the result screen: the old calibration goes back, as with Escape there.
      {"calibrate_quit.txt", {}, {"KRU1: unchanged", "KRU1: calibration", "KRU1: calibration"}, {}, 1, 0, {}},
  };
  return examples;
}

std::string Write(const json& e) {
  static const std::vector<std::string> kCalibration = {"xMin", "xCenter", "xMax", "yMin", "yCenter", "yMax"};
  std::string what;
  bool calibration = false;
  for (const json& c : e["changes"]) {
    const std::string field = c["field"];
    if (std::find(kCalibration.begin(), kCalibration.end(), field) != kCalibration.end()) {
      calibration = true;
      continue;
    }
    what += ", " + field + " " + c["old"].dump() + " -> " + c["new"].dump();
  }
  if (calibration) what = ", calibration" + what;
  return e["device"].get<std::string>() + " " + (what.empty() ? "unchanged" : what.substr(2));
}

TEST(ExampleScenarios, EachPlaysToItsEndWithItsKeyEvents) {
  for (const Example& x : Examples()) {
    SCOPED_TRACE(x.file);
    std::vector<std::string> args = x.flags;
    args.push_back("--json");
    args.push_back((sim::SourceDir() / "sim" / "scenarios" / x.file).string());
    Ran r = Krsim(args);
    ASSERT_EQ(r.code, 0) << r.errors << "\nreplay: krsim " << x.file << " (seed 1)";
    const std::vector<json> lines = JsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["clean"], true);
    std::vector<std::string> writes, boxes, exits;
    int suspended = 0, resumed = 0, tones = 0;
    std::vector<json> presses_after;  // KRU1:'s presses after the last write that calibrated
    for (const json& e : Events(lines)) {
      const std::string kind = e["event"];
      if (kind == "record") {
        writes.push_back(Write(e));
        if (writes.back().find("calibration") != std::string::npos) presses_after.clear();
      } else if (kind == "box-shown") {
        boxes.push_back(e["caption"].get<std::string>() + ": " + e["text"].get<std::string>());
      } else if (kind == "exited") {
        exits.push_back(e["program"].get<std::string>() + " " + e["code"].dump());
      } else if (kind == "pointer-suspended") {
        ++suspended;
      } else if (kind == "pointer-resumed") {
        ++resumed;
      } else if (kind == "tone") {
        ++tones;
      } else if (kind == "pointer" && e.value("device", "") == "KRU1:" && (e["flags"].get<unsigned>() & 0x0002)) {
        presses_after.push_back(e);
      }
    }
    EXPECT_EQ(writes, x.writes);
    EXPECT_EQ(boxes, x.boxes);
    EXPECT_EQ(exits, std::vector<std::string>{"KRPANEL.EXE 0"}) << "the panel ended by its Exit button";
    EXPECT_EQ(suspended, x.suspensions);
    EXPECT_EQ(resumed, x.resumptions >= 0 ? x.resumptions : x.suspensions);
    EXPECT_EQ(tones, x.tones);
    ASSERT_GE(presses_after.size(), x.after_calibration.size());
    for (size_t i = 0; i < x.after_calibration.size(); ++i) {
      const Landing& want = x.after_calibration[i];
      const json& got = presses_after[i];
      // Calibrated from samples with up to 2 raw units of noise: within 3 pixels.
      EXPECT_LE(std::abs(got["px"].get<int>() - want.x), 3) << got.dump();
      EXPECT_LE(std::abs(got["py"].get<int>() - want.y), 3) << got.dump();
    }
  }
}

}  // namespace
}  // namespace krsim::testing
