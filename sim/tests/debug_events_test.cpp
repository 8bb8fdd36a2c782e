// What the drivers write to the machine's debug output is an event as it is written, a line each,
// with the device and thread it came from: a HID device whose interrupt transfers the stack
// refuses is claimed by KRCLASS but never reports, and KRCLASS's two-piece "ERROR: ... line ..."
// line says why.
#include <gtest/gtest.h>

#include <sstream>

#include "krsim_test_support.h"
#include "player.h"
#include "runner.h"
#include "usb/usb_bus.h"

namespace krsim::testing {
namespace {

using nlohmann::json;

// A keyboard's power keys (report ID 1, three one-bit usages): one interrupt IN endpoint, 0x81.
const char kPowerKeys[] = "plug hid descriptor=05010980a101850119812983150025017501950381029505810" "3c0\nwait 20\n";

std::string RunRefused(bool json_lines, int* code) {
  Session session;
  // The stack refuses every interrupt transfer of the device that will be plugged into port 1.
  session.before = [](sim::Machine& m, Player&) {
    m.Get<sim::UsbBus>().faults().RefuseNext(1, 0x81, 1000);
    return kr::Ok();
  };
  RunOptions options;
  options.json = json_lines;
  std::ostringstream out, errors;
  *code = RunSession(ScenarioSource::Text(kPowerKeys), options, session, out, errors);
  return out.str();
}

TEST(DebugEvents, ADeviceWhoseSetupFailedInTheClassDriverSaysWhy) {
  int code = 0;
  const std::vector<json> events = Events(JsonLines(RunRefused(true, &code)));
  EXPECT_EQ(code, 0);
  std::vector<json> debug;
  for (const json& e : events) {
    if (e["event"] == "debug") debug.push_back(e);
  }
  ASSERT_EQ(debug.size(), 1u) << json(events).dump();
  EXPECT_EQ(debug[0]["device"], "hid1");
  EXPECT_EQ(debug[0]["thread_name"], "KRCLASS.DLL") << "the class driver's interrupt thread";
  EXPECT_TRUE(debug[0]["thread"].is_number_unsigned());
  EXPECT_EQ(debug[0]["text"], "ERROR: setup line 739: USB HID: Unable to issue interrupt transfers")
      << "the two pieces make one line, without its line break";
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1]["event"], "plugged") << "the line comes while the device is set up";
  EXPECT_EQ(events[1]["driver"], "KRCLASS.DLL");

  const std::string text = RunRefused(false, &code);
  EXPECT_NE(text.find("hid1   debug      [KRCLASS.DLL, thread " + debug[0]["thread"].dump() +
                      "] ERROR: setup line 739: USB HID: Unable to issue interrupt transfers\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace krsim::testing
