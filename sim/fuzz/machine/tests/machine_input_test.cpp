// The machine target's input format: what an encoded input decodes to, and inputs that run out.
#include <gtest/gtest.h>

#include "machine_input.h"

namespace {

using namespace krfuzz::machine;
using Bytes = std::vector<uint8_t>;

// The values sit where reader and writer could easily disagree: a fault value that needs two bytes
// (1500), a range that starts at 1, an answer with an index and one without, a gap at its limit of
// 1000, and an empty block.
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

// Comparing the bytes of a second encoding catches a width, order or range on which the two sides
// differ. A value that both sides lose would go unnoticed, so the later checks look at single
// fields.
TEST(MachineInput, AnEncodedInputDecodesToWhatWasEncoded) {
  MachineInput touch;
  touch.touch.flags = 0x7F;
  touch.touch.report_length_delta = -3;
  // Code 20 is RawAxis1. The full 32 bits must come back, since they are cut to the field's width
  // only when the device is built.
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

// Inputs written before the trailing section: regressions/no-device.case and
// regressions/registry-fault-detached-never-announced.case.
const Bytes kOldNoDevice = {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x01, 0x00, 0x00, 0x00, 0x00};
// After version and seed: 03 touch controller, 2C 01 unplug at 300, no probe bits, slots or USB
// rules, one machine rule (04 registry, 12 the 18th call). Then flags 0, interval byte 00 meaning
// 1, length 9, delta 0, 64 00 for 100 reports per second, no noise, no fields and three steps. The
// first, 14 00 00 90 01 2C 01, touches (400, 300) after 20 ms.
const Bytes kOldTouch = {0x01, 0x01, 0x00, 0x00, 0x00, 0x03, 0x2c, 0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x12, 0x00,
                         0x00, 0x09, 0x00, 0x64, 0x00, 0x00, 0x00, 0x03, 0x14, 0x00, 0x00, 0x90, 0x01, 0x2c, 0x01,
                         0x1e, 0x00, 0x00, 0x9a, 0x01, 0x31, 0x01, 0x1e, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};

TEST(MachineInput, InputsFromBeforeTheTrailingSectionDecodeAsTheyDid) {
  const MachineInput none = Decode(kOldNoDevice);
  EXPECT_EQ(none.kind, DeviceKind::kNone);
  EXPECT_EQ(none.unplug_at_ms, 300u);
  EXPECT_FALSE(none.probe_ops);
  // Equality holds because these bytes are already in the form Encode writes, with nothing wrapped
  // and nothing behind the device.
  EXPECT_EQ(Encode(none), kOldNoDevice);
  const MachineInput touch = Decode(kOldTouch);
  EXPECT_FALSE(touch.probe_ops);
  EXPECT_EQ(Encode(touch), kOldTouch);
  ASSERT_EQ(touch.machine_faults.size(), 1u);
  EXPECT_EQ(touch.machine_faults[0].nth, 18u);
  ASSERT_EQ(touch.touch.steps.size(), 3u);
  EXPECT_EQ(touch.touch.steps[2].op, TouchStep::Op::kLift);
  EXPECT_EQ(Describe(touch), "seed 1, touch controller, unplugged at 300 ms, 0 USB and 1 machine fault rules, 3 steps");
  // Bytes after the device that do not start with the tag stay without meaning, as they were.
  for (const Bytes& tail : {Bytes{0x00}, Bytes{'P'}, Bytes{'P', 'X', 0xFF}, Bytes{0xFF, 'P', 'O', 0xFF}}) {
    // Two tails are too short for a tag, one is wrong in its second byte, and one has the tag a
    // byte late: it is tested at one position, not searched for.
    Bytes bytes = kOldTouch;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const MachineInput m = Decode(bytes);
    EXPECT_FALSE(m.probe_ops) << "tail of " << tail.size() << " bytes";
    EXPECT_EQ(Encode(m), kOldTouch);
    EXPECT_EQ(ToPlan(m).probe.ops, 0u);
  }
}

TEST(MachineInput, TheTrailingSectionFollowsEveryDeviceKindAndRunsOutToItsDefaults) {
  MachineInput scripted = Scripted();
  MachineInput none;
  none.kind = DeviceKind::kNone;
  for (MachineInput m : {scripted, none, MachineInput{}}) {
    SCOPED_TRACE(Describe(m));
    const Bytes without = Encode(m);
    // 0x7F sets the five operation bits and both client-key bits, 255 asks for no time limit, and
    // the lengths include both ends of their range, 0 and 1024.
    m.probe_ops = ProbeOps{0x7F, 7, 2, 255, {0, 1, 1024, 513}, {1, 1000}, 300};
    const Bytes bytes = Encode(m);
    ASSERT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(without.size())), without);
    const MachineInput back = Decode(bytes);
    ASSERT_TRUE(back.probe_ops);
    EXPECT_EQ(Encode(back), bytes);
    EXPECT_EQ(back.probe_ops->lengths, (std::vector<uint32_t>{0, 1, 1024, 513}));
    EXPECT_EQ(back.probe_ops->queue_sizes, (std::vector<uint32_t>{1, 1000}));
    const krfuzz::SessionPlan plan = ToPlan(back);
    EXPECT_EQ(plan.probe.ops, 0x1Fu);
    EXPECT_TRUE(plan.probe.remote_wakeup);
    EXPECT_EQ(plan.probe.string_index, 7u);
    EXPECT_EQ(plan.probe.report_id, 2);
    EXPECT_EQ(plan.probe.op_timeout_ms, 0xFFFFFFFFu);
    EXPECT_EQ(plan.probe.idle_rate, 300u);
    // The tag alone: the defaults of the section.
    const MachineInput tag_only = Decode([&] {
      // The input ends right after the tag, so the flags fall back to 0, which leaves remote
      // wakeup off and the idle rate unset.
      Bytes b = without;
      b.push_back('P');
      b.push_back('O');
      return b;
    }());
    ASSERT_TRUE(tag_only.probe_ops);
    EXPECT_EQ(tag_only.probe_ops->string_index, 1);
    EXPECT_EQ(tag_only.probe_ops->timeout_ms, 20);
    EXPECT_EQ(ToPlan(tag_only).probe.op_timeout_ms, 20u);
    EXPECT_FALSE(ToPlan(tag_only).probe.remote_wakeup);
    EXPECT_FALSE(ToPlan(tag_only).probe.idle_rate);
  }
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
    // The version takes byte 0 and the seed bytes 1 to 4, so these cuts hold the whole seed. For
    // shorter cuts the loop shows just that decoding returns.
    if (cut > 5) {
      EXPECT_EQ(m.seed, 77u) << "cut at " << cut;
    }
  }
  // Out-of-range values wrap into their ranges.
  const MachineInput wrapped = Decode(Bytes{1, 0, 0, 0, 0, 7, 0xFF, 0xFF});
  EXPECT_EQ(wrapped.kind, DeviceKind::kTouch);
  // FF FF is 65535, and taking away 13 * 5001 = 65013 leaves 522.
  EXPECT_EQ(wrapped.unplug_at_ms, 65535u % 5001);
}

}  // namespace
