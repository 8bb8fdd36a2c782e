// HID devices from outside: a hid-recorder capture of our own making plugged and replayed with
// its times, and the report descriptors of real devices (../shared/hid-descriptors) plugged one
// by one: each is set up by KRCLASS, a touch screen among them goes to the client the registry
// names (KRTOUCH, as KRUn:), and a keyboard's power or sleep key goes the power path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "kernel/paths.h"
#include "krsim_test_support.h"

namespace krsim::testing {
namespace {

using nlohmann::json;

// A touch screen of another maker, byte by byte:
//   05 0d  Usage Page (Digitizers)     09 04  Usage (Touch Screen)    a1 01  Collection (Application)
//   85 02  Report ID (2)
//   09 42  Usage (Tip Switch)          15 00 25 01 75 08 95 01 81 02  one byte: touched or not
//   05 01  Usage Page (Generic Desktop) 09 30 09 31  Usages (X, Y)
//   26 ff 03 75 10 95 02 81 02         two 16-bit values, 0 to 1023
//   c0     End Collection
// Its reports are the 5 bytes of the KIRNO controller's after report ID 2, so KRTOUCH reads them.
const char kOtherTouchScreen[] =
    "# a touch screen captured elsewhere\n"
    "R: 36 05 0d 09 04 a1 01 85 02 09 42 15 00 25 01 75 08 95 01 81 02 05 01 09 30 09 31 26 ff 03 75 10 95 02 "
    "81 02 c0\n"
    "N: Other Maker Touch\n"
    "P: usb-0000:00:14.0-3/input0\n"
    "I: 3 1234 5678\n"
    "D: 0\n"
    "# ReportID: 2 / Tip Switch: 1 | X: 512 | Y: 256\n"
    "E: 000000.000000 6 02 01 00 02 00 01\n"
    "E: 000000.010000 6 02 01 10 02 00 01\n"
    "E: 000000.025500 6 02 00 10 02 00 01\n";

std::vector<std::string> Briefs(const std::vector<json>& events) {
  std::vector<std::string> out;
  for (const json& e : events) {
    std::string s = e["t"].dump() + " " + e.value("device", "-") + " " + e["event"].get<std::string>();
    if (e["event"] == "pointer") s += " " + e["flag_names"].get<std::string>() + " " + e["x"].dump() + " " + e["y"].dump();
    out.push_back(s);
  }
  return out;
}

TEST(HidDevices, ACaptureOfAnotherTouchScreenIsPluggedAndReplayedAtItsTimes) {
  TestFolder folder;
  folder.Write("ts.hid", kOtherTouchScreen);
  folder.Write("s.txt", "plug hid ts.hid\nwait 100\nreplay 1 ts.hid\nwait 50\nunplug hid 1\nwait 50\n");
  Ran r = Krsim({"--json", folder / "s.txt"});
  EXPECT_EQ(r.code, 0) << r.errors;
  // Scenario time 0 is machine time 1 ms (the boot). The replay starts at scenario time 100 ms:
  // its reports are queued at 101, 111 and 126.5 ms and each is carried in the first 1 ms frame
  // that starts after that, reaching mouse_event at the frame's end. The wait after the replay
  // counts from its last report. 512 and 528 scale to 32799 and 33824 of 0-65535, 256 to 16399.
  EXPECT_EQ(Briefs(Events(JsonLines(r.out))),
            (std::vector<std::string>{"9 KRU1: attached", "10 hid1 plugged",
                                      "102 KRU1: pointer ABS|MOVE|LEFTDOWN 32799 16399",
                                      "112 KRU1: pointer ABS|MOVE 33824 16399",
                                      "128 KRU1: pointer ABS|MOVE|LEFTUP 33824 16399", "176.5 hid1 unplugged",
                                      // With this seed the removal's teardown reaches KRCLASS's
                                      // interrupt thread before the failed transfer does: it ends
                                      // at once, without the rest after a failed transfer.
                                      "176.5 KRU1: pointer 0 0 0", "176.5 KRU1: detached"}));
  const json summary = JsonLines(r.out).back();
  EXPECT_EQ(summary["clean"], true);
  EXPECT_EQ(summary["machine_ms"], 227);  // 226.5 ms, then the last poll of the queue
}

// The input report that presses a power usage the reference lists for the device, or an empty
// one when none is a power or sleep button that can be pressed.
std::vector<uint8_t> PowerPress(const json& entry) {
  const json& expected = entry.at("expected");
  if (!expected.contains("power_usages_in_input") || !expected["power_usages_in_input"].is_array()) return {};
  static const std::set<std::string> kButtons = {"0x00010081", "0x00010082", "0x000C0030", "0x000C0032"};
  for (const json& p : expected["power_usages_in_input"]) {
    if (!kButtons.count(p.at("usage").get<std::string>()) || p.value("constant", false) || !p.value("reachable", true)) {
      continue;
    }
    const unsigned id = p.at("report_id");
    size_t length = 0;
    for (const json& r : expected.at("report_ids")) {
      if (r.at("id") == id) length = r.at("input_length");
    }
    const bool ids = expected.at("uses_report_ids");
    std::vector<uint8_t> report(ids ? length : length - 1, 0);
    const size_t data = ids ? 1 : 0;
    if (ids) report[0] = static_cast<uint8_t>(id);
    const uint64_t value = p.at("kind") == "array" ? p.at("logical_value").get<uint64_t>() : 1;
    for (unsigned bit = 0; bit < p.at("bit_size").get<unsigned>(); ++bit) {
      const size_t at = p.at("bit_offset").get<size_t>() + bit;
      if ((value >> bit) & 1) report[data + at / 8] |= static_cast<uint8_t>(1u << (at % 8));
    }
    return report;
  }
  return {};
}

std::string Hex(const std::vector<uint8_t>& bytes, const char* separator) {
  std::string s;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    s += (s.empty() ? "" : separator) + std::string(b);
  }
  return s;
}

TEST(HidDevices, RealDescriptorsAreSetUpTouchScreensAttachedAndPowerKeysHeard) {
  const std::filesystem::path file = sim::SharedDir() / "hid-descriptors" / "descriptors.json";
  std::ifstream in(file);
  if (!in) {
    if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true") FAIL() << "missing " << file;
    GTEST_SKIP() << "missing " << file;
  }
  const json entries = json::parse(in);
  ASSERT_FALSE(entries.empty());
  TestFolder folder;
  size_t touch_screens = 0, power_keys = 0;
  for (const json& entry : entries) {
    SCOPED_TRACE(entry.at("id").get<std::string>() + ": " + entry.at("name").get<std::string>());
    const json& expected = entry.at("expected");
    const bool may_fail = entry.value("accept_failure", false);
    size_t touch_collections = 0;
    for (const json& c : expected.value("collections", json::array())) {
      touch_collections += c.at("usage_page") == 0x0D && c.at("usage") == 0x04;
    }
    std::string hex = entry.at("bytes_hex");
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    const std::vector<uint8_t> press = PowerPress(entry);
    std::string scenario = "plug hid descriptor=" + hex + "\nwait 50\n";
    if (!press.empty() && !may_fail) {
      folder.Write("press.hid", "E: 000000.000000 " + std::to_string(press.size()) + " " + Hex(press, " ") + "\n");
      scenario += "replay 1 press.hid\nwait 20\n";
    }
    folder.Write("s.txt", scenario + "unplug hid 1\nwait 50\n");
    Ran r = Krsim({"--json", folder / "s.txt"});
    EXPECT_EQ(r.code, 0) << r.errors;
    const std::vector<json> lines = JsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["clean"], true) << lines.back().dump();
    json plugged;
    size_t attached = 0, detached = 0, power = 0;
    for (const json& e : lines) {
      if (e["event"] == "plugged") plugged = e;
      if (e["event"] == "attached") ++attached;
      if (e["event"] == "detached") ++detached;
      if (e["event"] == "power") {
        ++power;
        EXPECT_EQ(e["device"], "hid1");
        EXPECT_EQ(e["flag_names"], "SUSPEND");
      }
    }
    ASSERT_TRUE(plugged.is_object()) << r.out;
    if (!may_fail) {
      EXPECT_EQ(plugged["driver"], "KRCLASS.DLL");
    }
    const bool claimed = plugged["driver"] == "KRCLASS.DLL";
    EXPECT_EQ(attached, claimed ? touch_collections : 0u) << "a KRUn: for each touch-screen collection";
    EXPECT_EQ(detached, attached);
    EXPECT_EQ(power, press.empty() || may_fail ? 0u : 1u);
    touch_screens += attached;
    power_keys += power;
  }
  EXPECT_GT(touch_screens, 0u);
  EXPECT_GT(power_keys, 0u);
}

}  // namespace
}  // namespace krsim::testing
