// The input reports of a run, out: --reports shows every report the class driver takes as an
// input event, and --capture writes them, with every HID device plugged (the touch controllers
// too), as a hid-recorder capture that krsim's own plug hid and replay read back to the same
// pointer events.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "krsim_test_support.h"

namespace krsim::testing {
namespace {

using nlohmann::json;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A touch screen of another maker: report ID 2 (hid_device_test.cpp takes it apart).
const char kOtherTouchScreen[] =
    "R: 36 05 0d 09 04 a1 01 85 02 09 42 15 00 25 01 75 08 95 01 81 02 05 01 09 30 09 31 26 ff 03 75 10 95 02 "
    "81 02 c0\nN: Other Maker Touch\nI: 3 1234 5678\n"
    "E: 000000.000000 6 02 01 00 02 00 01\nE: 000000.010000 6 02 00 00 02 00 01\n";

TEST(Reports, EveryReportTheClassDriverTakesIsAnInputEventBeforeWhatItCauses) {
  TestFolder folder;
  folder.Write("ts.hid", kOtherTouchScreen);
  folder.Write("s.txt", "plug touch\nwait 20\ntouch 1 400 300\nwait 5\nlift 1\nwait 20\nplug hid ts.hid\nwait 10\n"
                        "replay 1 ts.hid\nwait 10\n");
  Ran r = Krsim({"--json", "--reports", folder / "s.txt"});
  ASSERT_EQ(r.code, 0) << r.errors;
  std::vector<std::string> seen;  // inputs and the pointer events of reports, in order
  for (const json& e : Events(JsonLines(r.out))) {
    if (e["event"] == "input") {
      seen.push_back(e["device"].get<std::string>() + " input " + e["report_id"].dump() + ": " +
                     e["bytes"].get<std::string>());
    } else if (e["event"] == "pointer" && (e["flags"].get<unsigned>() & 0x8000)) {
      seen.push_back(e["device"].get<std::string>() + " " + e["flag_names"].get<std::string>());
    }
  }
  // The KIRNO controller uses no report IDs (its 5 bytes: touched, X, Y in 16 bits each; 0x201
  // is the calibrated centre); the other maker's reports begin with their ID, 2.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "KRU1: input 0: 01 01 02 01 02", "KRU1: ABS|MOVE|LEFTDOWN", "KRU1: input 0: 00 01 02 01 02",
                      "KRU1: ABS|MOVE|LEFTUP", "KRU2: input 2: 02 01 00 02 00 01", "KRU2: ABS|MOVE|LEFTDOWN",
                      "KRU2: input 2: 02 00 00 02 00 01", "KRU2: ABS|MOVE|LEFTUP"}));
  Ran plain = Krsim({"--json", folder / "s.txt"});
  for (const json& e : JsonLines(plain.out)) EXPECT_NE(e["event"], "input") << "input events only with --reports";
  Ran text = Krsim({"--reports", folder / "s.txt"});
  EXPECT_NE(text.out.find("  KRU2:  input      report ID 2: 02 01 00 02 00 01\n"), std::string::npos) << text.out;
}

// The pointer events of reports: time, device, flags and position.
std::vector<std::string> PointerEvents(const std::string& out) {
  std::vector<std::string> events;
  for (const json& e : Events(JsonLines(out))) {
    if (e["event"] == "pointer" && (e["flags"].get<unsigned>() & 0x8000)) {
      events.push_back(e["t"].dump() + " " + e["flag_names"].get<std::string>() + " " + e["x"].dump() + " " +
                       e["y"].dump());
    }
  }
  return events;
}

TEST(Capture, ARunsCaptureReplaysToTheSamePointerEvents) {
  TestFolder folder;
  // A tap and a drag on a touch controller: reports at its own rate while touched, one at the lift.
  folder.Write("s.txt", "plug touch\nwait 100\ntouch 1 400 300\nwait 30\ntouch 1 420 310\nwait 25\nlift 1\nwait 50\n");
  const std::string capture = folder / "run.hid";
  Ran run = Krsim({"--json", "--capture", capture, folder / "s.txt"});
  ASSERT_EQ(run.code, 0) << run.errors;
  const std::string text = ReadFile(capture);
  EXPECT_NE(text.find("\nD: 0\nR: 48 05 0d 09 04 a1 01 09 42 "), std::string::npos) << text;
  EXPECT_NE(text.find("\nN: KIRNO USB Touchscreen\nP: usb-krsim-1/input0\nI: 3 2a7e 0101\nD: 0\n"
                      "E: 000000.100000 5 01 01 02 01 02\n"),
            std::string::npos)
      << text;
  const std::vector<std::string> before = PointerEvents(run.out);
  ASSERT_EQ(before.size(), 7u) << run.out;
  // Plugged from the capture and replayed from the scenario's time 0: every report is carried in
  // the frame that carried it in the run.
  folder.Write("again.txt", "plug hid run.hid\nreplay 1 run.hid\n");
  Ran again = Krsim({"--json", folder / "again.txt"});
  ASSERT_EQ(again.code, 0) << again.errors;
  EXPECT_EQ(PointerEvents(again.out), before) << text;
}

// Several devices: each its header after its "D: N", the events after the "D: N" of theirs; a
// device of the capture is plugged and replayed by its N.
TEST(Capture, EveryDevicePluggedIsInTheCaptureUnderItsNumber) {
  TestFolder folder;
  folder.Write("ts.hid", kOtherTouchScreen);
  folder.Write("s.txt", "plug touch\nwait 100\ntouch 1 400 300\nwait 10\nlift 1\nwait 20\nplug hid ts.hid\nwait 20\n"
                        "replay 1 ts.hid\nwait 30\n");
  const std::string capture = folder / "run.hid";
  Ran run = Krsim({"--json", "--capture", capture, folder / "s.txt"});
  ASSERT_EQ(run.code, 0) << run.errors;
  const std::string text = ReadFile(capture);
  for (const char* part : {"# krsim --capture: 2 devices", "\nD: 0\nR: 48 05 0d ",
                           "\nI: 3 2a7e 0101\nD: 1\nR: 36 05 0d 09 04 a1 01 85 02 ",
                           "\nN: Other Maker Touch\nP: usb-krsim-2/input0\nI: 3 1234 5678\nD: 0\nE: 000000.100000 ",
                           "\nD: 1\nE: "}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
  }
  std::vector<std::string> other;  // the other maker's pointer events, 10 ms apart as captured
  for (const std::string& e : PointerEvents(run.out)) {
    if (e.find(" 32799 16399") != std::string::npos) other.push_back(e.substr(e.find(' ')));
  }
  folder.Write("again.txt", "plug hid run.hid device=1\nwait 500\nreplay 1 run.hid device=1\n");
  Ran again = Krsim({"--json", folder / "again.txt"});
  ASSERT_EQ(again.code, 0) << again.errors;
  const std::vector<std::string> replayed = PointerEvents(again.out);
  ASSERT_EQ(replayed.size(), 2u) << again.out;
  EXPECT_EQ(replayed[0].substr(replayed[0].find(' ')), other.at(0));
  EXPECT_EQ(replayed[1].substr(replayed[1].find(' ')), other.at(1));
}

}  // namespace
}  // namespace krsim::testing
