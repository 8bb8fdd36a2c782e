// A replay hands every report of its capture to the driver before anything after it happens: the
// last report of a touch capture (the lift) becomes the lift's pointer event even when the
// scenario ends, or pulls the device out, at once after it; in virtual time for every seed and in
// real time; and a device that goes away in the middle of a replay is an error that says how many
// reports it never delivered.
#include <gtest/gtest.h>

#include <sstream>

#include "krsim_test_support.h"
#include "player.h"
#include "runner.h"
#include "usb/usb_bus.h"

namespace krsim::testing {
namespace {

using nlohmann::json;

// A touch screen of another maker (hid_device_test.cpp takes it apart byte by byte): report ID 2,
// touched or not, X and Y in 0-1023. `reports` reports 2 ms apart moving right, the last the lift.
std::string TouchCapture(int reports) {
  std::string text =
      "R: 36 05 0d 09 04 a1 01 85 02 09 42 15 00 25 01 75 08 95 01 81 02 05 01 09 30 09 31 26 ff 03 75 10 95 02 "
      "81 02 c0\nN: Other Maker Touch\nI: 3 1234 5678\n";
  char line[80];
  for (int i = 0; i < reports; ++i) {
    const int x = 100 + i;
    std::snprintf(line, sizeof line, "E: 000000.%06d 6 02 %02x %02x %02x 00 01\n", i * 2000, i + 1 < reports ? 1 : 0,
                  x & 0xff, x >> 8);
    text += line;
  }
  return text;
}

struct Delivery {
  size_t presses = 0, moves = 0, lifts = 0;  // pointer events of reports (ABS): LEFTDOWN, neither, LEFTUP
  size_t released_by_removal = 0;  // the touch driver's own LEFTUP (not ABS) as the device went
};

Delivery Deliveries(const std::vector<json>& events) {
  Delivery d;
  for (const json& e : events) {
    if (e["event"] != "pointer") continue;
    const unsigned flags = e["flags"];
    if ((flags & 0x8000) == 0) {
      d.released_by_removal += (flags & 0x0004) != 0;
      continue;
    }
    if (flags & 0x0002) ++d.presses;
    if (flags & 0x0004) ++d.lifts;
    if ((flags & 0x0006) == 0) ++d.moves;
  }
  return d;
}

TEST(Replay, EveryReportReachesTheDriverWhateverComesAfterIt) {
  TestFolder folder;
  folder.Write("ts.hid", TouchCapture(40));
  const char* const endings[] = {"", "unplug hid 1\n", "unplug hid 1\nwait 30\n"};
  for (const char* ending : endings) {
    folder.Write("s.txt", std::string("plug hid ts.hid\nwait 20\nreplay 1 ts.hid\n") + ending);
    for (int seed = 1; seed <= 100; ++seed) {
      SCOPED_TRACE(std::string("after the replay: '") + ending + "', seed " + std::to_string(seed));
      Ran r = Krsim({"--json", "--seed", std::to_string(seed), folder / "s.txt"});
      ASSERT_EQ(r.code, 0) << r.errors;
      const Delivery d = Deliveries(Events(JsonLines(r.out)));
      EXPECT_EQ(d.presses, 1u);
      EXPECT_EQ(d.moves, 38u);
      EXPECT_EQ(d.lifts, 1u) << "the lift is the capture's";
      EXPECT_EQ(d.released_by_removal, 0u) << "not the removal's";
    }
  }
}

TEST(Replay, EveryReportReachesTheDriverInRealTime) {
  TestFolder folder;
  folder.Write("ts.hid", TouchCapture(100));
  folder.Write("s.txt", "plug hid ts.hid\nwait 20\nreplay 1 ts.hid\nunplug hid 1\n");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Ran r = Krsim({"--json", "--real-time", folder / "s.txt"});
    ASSERT_EQ(r.code, 0) << r.errors;
    const Delivery d = Deliveries(Events(JsonLines(r.out)));
    EXPECT_EQ(d.presses + d.moves + d.lifts, 100u);
    EXPECT_EQ(d.released_by_removal, 0u);
  }
}

TEST(Replay, ADeviceThatGoesInTheMiddleIsAnErrorThatCountsWhatWasNotDelivered) {
  TestFolder folder;
  folder.Write("ts.hid", TouchCapture(40));
  Session session;
  // The device in port 1 is removed at a call of the function table that concerns it, in the
  // middle of the replay: each report costs the class driver three (status, close, reissue).
  session.before = [](sim::Machine& m, Player&) {
    m.Get<sim::UsbBus>().faults().RemoveOnCall(1, 60);
    return kr::Ok();
  };
  RunOptions options;
  options.json = true;
  ScenarioContext context;
  context.base_dir = folder.path();
  std::ostringstream out, errors;
  const int code = RunSession(ScenarioSource::Text("plug hid ts.hid\nwait 20\nreplay 1 ts.hid\n", context), options,
                              session, out, errors);
  EXPECT_EQ(code, 1);
  json error;
  for (const json& e : JsonLines(out.str())) {
    if (e["event"] == "error") error = e;
  }
  ASSERT_TRUE(error.is_object()) << out.str();
  EXPECT_EQ(error["line"], 3);
  const std::string message = error["message"];
  EXPECT_NE(message.find(" of the 40 reports of hid1 were not taken: the device is gone"), std::string::npos) << message;
  const size_t lost = std::stoul(message);
  const Delivery d = Deliveries(Events(JsonLines(out.str())));
  EXPECT_GT(lost, 0u);
  EXPECT_EQ(d.presses + d.moves + d.lifts + lost, 40u) << "every report was delivered or counted as lost";
}

}  // namespace
}  // namespace krsim::testing
