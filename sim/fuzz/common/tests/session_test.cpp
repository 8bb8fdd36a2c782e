// Sessions on real machines: what the record holds for a touch screen, for a device whose
// collections the probe client takes, and for a program run beside the device.
#include <gtest/gtest.h>

#include "machine_session.h"
#include "oracles.h"
#include "probe_state.h"
#include "touch_settings.h"
#include "usb_devices/sample_devices.h"
#include "usb_devices/touch_usb_device.h"

namespace {

using krfuzz::RunSession;
using krfuzz::SessionPlan;
using krfuzz::SessionRecord;

std::string Failed(const SessionRecord& r) {
  std::string text;
  for (const std::string& line : krfuzz::FailedOracles(r)) text += line + "\n";
  return text;
}

TEST(FuzzSession, ATouchScreenIsAnnouncedAndDetachedAndItsTransfersEnd) {
  SessionPlan plan;
  plan.device = [] { return std::make_shared<kr::usb_devices::TouchUsbDevice>(); };
  plan.actions = {{20, [](krfuzz::SessionContext& c) {
                     static_cast<kr::usb_devices::TouchUsbDevice&>(*c.device).Touch(100, 100);
                   }},
                  {60, [](krfuzz::SessionContext& c) {
                     static_cast<kr::usb_devices::TouchUsbDevice&>(*c.device).Lift();
                   }}};
  plan.unplug_at_ms = 200;
  const SessionRecord r = RunSession(plan);
  EXPECT_EQ(Failed(r), "");
  ASSERT_EQ(r.announcements.size(), 2u);
  EXPECT_EQ(r.announcements[0].message, static_cast<UINT>(WM_TOUCHSCREEN_ATTACHED));
  EXPECT_EQ(r.announcements[1].message, static_cast<UINT>(WM_TOUCHSCREEN_DETACHED));
  EXPECT_EQ(r.announcements[0].wparam, r.announcements[1].wparam);
  EXPECT_GT(r.transfers_with_routine, 5u) << "the reports of a 40-ms touch";
  EXPECT_TRUE(r.probe.empty()) << "KRTOUCH takes the touch screen";
  EXPECT_EQ(r.unplugged_at_us % 1000000, 200000u);
}

TEST(FuzzSession, TheProbeTakesOtherCollectionsAndHearsOfTheirRemovalOnce) {
  for (bool attach : {true, false}) {
    SCOPED_TRACE(attach ? "taken" : "refused");
    SessionPlan plan;
    plan.device = [] { return kr::usb_devices::MakeCompositeKeyboard(); };
    plan.probe.attach = attach;
    const SessionRecord r = RunSession(plan);
    EXPECT_EQ(Failed(r), "");
    ASSERT_GE(r.probe.size(), 2u) << "a collection of each interface at least";
    for (const krfuzz::ProbeRecord& p : r.probe) {
      EXPECT_EQ(p.attached, attach);
      EXPECT_EQ(p.notifications, attach ? 1 : 0);
    }
  }
}

// Every op of the probe, on the attach and on the reader thread, with the default lengths and
// with odd ones, against a device with strings and a feature report: the class driver keeps the
// contract of the client table, and the probe did call it.
TEST(FuzzSession, TheProbeCallsEveryOperationOfTheClientTableWithinItsContract) {
  struct Variant {
    const char* name;
    uint32_t ops;
    std::vector<uint32_t> lengths;
    uint32_t string_index;
  };
  const Variant variants[] = {
      {"all ops on the attach", PROBE_OP_STRINGS | PROBE_OP_QUEUE | PROBE_OP_REPORTS | PROBE_OP_BAD_HANDLES, {}, 2},
      {"all ops on the reader", 0x1F, {0, 1, 2, 5, 127, 128, 129, 1000}, 3},
      {"absent string, odd lengths", PROBE_OP_STRINGS | PROBE_OP_REPORTS, {3, 7, 65}, 200},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    SessionPlan plan;
    plan.device = [] { return kr::usb_devices::MakeFeatureOnlyDevice(); };
    plan.probe.ops = v.ops;
    plan.probe.lengths = v.lengths;
    plan.probe.string_index = v.string_index;
    plan.probe.report_id = 1;  // the device's first feature report
    plan.probe.queue_sizes = {1, 3, 1000};
    plan.probe.remote_wakeup = true;
    plan.probe.idle_rate = 300;
    const SessionRecord r = RunSession(plan);
    EXPECT_EQ(Failed(r), "");
    ASSERT_FALSE(r.probe.empty());
    EXPECT_GT(r.probe_op_calls, 30u * r.probe.size());
  }
}

TEST(FuzzSession, AProgramRunsBesideTheDeviceUntilItEnds) {
  SessionPlan plan;
  plan.device = [] { return std::make_shared<kr::usb_devices::TouchUsbDevice>(); };
  plan.unplug_at_ms = 100;
  plan.during_at_ms = 50;
  bool saw_device = false;
  bool saw_removal = false;
  plan.during = [&](krfuzz::SessionContext& c) {
    saw_device = c.port != 0 && !c.unplugged;
    while (!c.unplugged) Sleep(10);
    saw_removal = true;
  };
  SessionRecord r = RunSession(plan);
  EXPECT_EQ(Failed(r), "");
  EXPECT_TRUE(saw_device && saw_removal);

  plan.during = [](krfuzz::SessionContext&) { Sleep(INFINITE); };
  plan.settle_limit_ms = 1000;
  r = RunSession(plan);
  EXPECT_EQ(Failed(r), "removal: the program run beside the device did not end\n");
}

}  // namespace
