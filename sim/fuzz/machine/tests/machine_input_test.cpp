// The machine target's input format: what an encoded input decodes to, and inputs that run out.
#include <gtest/gtest.h>

#include "machine_input.h"

namespace {

using namespace krfuzz::machine;
using Bytes = std::vector<uint8_t>;

MachineInput Scripted() {
  MachineInput m;
  m.seed = 77;
  m.kind = DeviceKind::kScripted;
  m.unplug_at_ms = 1234;
  m.probe_flags = 3;
  m.usb_faults = {{krfuzz::UsbFaultRule::Kind::kDelayNext, 0x81, 9, 1500},
                  {krfuzz::UsbFaultRule::Kind::kRemoveOnCall, 0, 1, 40}};
  m.machine_faults = {{sim::FaultKind::kRegistry, 18, {}}};
  m.script.device_descriptor = {18, 1, 0, 2};
  m.script.configuration = Bytes(300, 0x42);
  m.script.strings[3] = {4, 3, 'a', 0};
  m.script.report_descriptors[1] = {0x05, 0x01};
  m.script.answers = {{0xA1, 0x01, 0x0300, uint16_t{2}, kr::usb_devices::ScriptedAnswer::Kind::kNakForever, {}, 3},
                      {0x00, 0x09, 1, std::nullopt, kr::usb_devices::ScriptedAnswer::Kind::kData, {1, 2}, 0}};
  m.reports = {{5, 0x82, {1, 2, 3}}, {1000, 0x81, {}}};
  return m;
}

TEST(MachineInput, AnEncodedInputDecodesToWhatWasEncoded) {
  MachineInput touch;
  touch.touch.flags = 0x7F;
  touch.touch.report_length_delta = -3;
  touch.touch.fields = {{20, 0xFFFFFFFF}};
  touch.touch.steps = {{10, TouchStep::Op::kForce, -5, 700}};
  for (const MachineInput& m : {Scripted(), touch}) {
    const Bytes bytes = Encode(m);
    const MachineInput back = Decode(bytes);
    EXPECT_EQ(Encode(back), bytes) << Describe(m);
    EXPECT_EQ(Describe(back), Describe(m));
  }
  const MachineInput back = Decode(Encode(Scripted()));
  EXPECT_EQ(back.usb_faults[0].value, 1500u);
  EXPECT_EQ(back.usb_faults[1].value, 40u);
  EXPECT_EQ(back.machine_faults[0].nth, 18u);
  EXPECT_EQ(back.script.answers[0].index, uint16_t{2});
  EXPECT_EQ(back.script.answers[0].kind, kr::usb_devices::ScriptedAnswer::Kind::kNakForever);
  EXPECT_FALSE(back.script.answers[1].index);
  EXPECT_EQ(back.reports[1].after_ms, 1000u);
  EXPECT_EQ(back.reports[0].bytes, (Bytes{1, 2, 3}));
}

TEST(MachineInput, AnInputThatRunsOutTakesTheDefaults) {
  const MachineInput empty = Decode({});
  EXPECT_EQ(empty.kind, DeviceKind::kTouch);
  EXPECT_EQ(empty.unplug_at_ms, 300u);
  EXPECT_EQ(empty.touch.hid_descriptor_length, 9);
  EXPECT_EQ(empty.touch.reports_per_second, 100u);
  // Cut anywhere, an input still decodes, and what it holds up to the cut is kept.
  const Bytes whole = Encode(Scripted());
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const MachineInput m = Decode(std::span(whole).first(cut));
    if (cut > 5) {
      EXPECT_EQ(m.seed, 77u) << "cut at " << cut;
    }
  }
  // Out-of-range values wrap into their ranges.
  const MachineInput wrapped = Decode(Bytes{1, 0, 0, 0, 0, 7, 0xFF, 0xFF});
  EXPECT_EQ(wrapped.kind, DeviceKind::kTouch);
  EXPECT_EQ(wrapped.unplug_at_ms, 65535u % 5001);
}

}  // namespace
