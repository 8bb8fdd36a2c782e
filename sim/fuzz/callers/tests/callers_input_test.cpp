// The callers target's input format (what an encoded input decodes to, and inputs that run out)
// and the caller's memory (where each kind of buffer points, and what the after-call check sees).
#include <gtest/gtest.h>

#include <cstring>

#include "caller_memory.h"
#include "callers_input.h"
#include "callers_seeds.h"
#include "touch_settings.h"

namespace {

using namespace krfuzz::callers;
using Bytes = std::vector<uint8_t>;

TEST(CallersInput, EverySeedDecodesToWhatItEncodes) {
  for (const auto& [name, input] : SeedInputs()) {
    SCOPED_TRACE(name);
    const Bytes bytes = Encode(input);
    const CallersInput back = Decode(bytes);
    EXPECT_EQ(Describe(back), Describe(input));
    EXPECT_EQ(Encode(back), bytes);
  }
}

TEST(CallersInput, AnInputThatRunsOutEndsWithDefaults) {
  EXPECT_EQ(Decode({}).seed, 1u);
  EXPECT_TRUE(Decode({}).steps.empty());
  // A seed, then a control step of which only the op byte is there.
  const CallersInput input = Decode(Bytes{5, 0, 0, 0, 3});
  EXPECT_EQ(input.seed, 5u);
  ASSERT_EQ(input.steps.size(), 1u);
  const Step& s = input.steps[0];
  EXPECT_EQ(s.op, Op::kControl);
  EXPECT_EQ(s.slot, 0);
  EXPECT_EQ(s.code, kKnownCodes[0]);
  EXPECT_EQ(s.in.kind, BufferKind::kNormal);
  EXPECT_EQ(s.in.length, uint32_t{SETTINGS_RECORD_SIZE});
  EXPECT_EQ(s.out.length, uint32_t{SETTINGS_RECORD_SIZE});
  EXPECT_EQ(s.count, CountKind::kNormal);
}

TEST(CallersInput, ValuesAreFoldedIntoTheirRanges) {
  struct Case {
    const char* what;
    Bytes bytes;
    Op op;
    bool second;
  };
  const Case cases[] = {
      {"op & 15 picks the op", {1, 0, 0, 0, 0x1C}, Op::kUnplug, false},
      {"bit 7 gives the step to the second caller", {1, 0, 0, 0, 0x8D}, Op::kPlug, true},
      {"14 is a sleep", {1, 0, 0, 0, 0x0E, 9}, Op::kSleep, false},
      {"15 a touch", {1, 0, 0, 0, 0x0F, 9, 9}, Op::kTouch, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CallersInput input = Decode(c.bytes);
    ASSERT_EQ(input.steps.size(), 1u);
    EXPECT_EQ(input.steps[0].op, c.op);
    EXPECT_EQ(input.steps[0].second, c.second);
  }
  // Slot 7 of 6, open target 12 of 10.
  const Step open = Decode(Bytes{1, 0, 0, 0, 0, 7, 12, 3}).steps.at(0);
  EXPECT_EQ(open.slot, 7 % kSlots);
  EXPECT_EQ(open.target, 12 % kOpenTargets);
  // A read's out buffer cannot be inside an in buffer it does not have: kind 13 (in == out).
  const Step read = Decode(Bytes{1, 0, 0, 0, 9, 0, 13, 4, 0, 0}).steps.at(0);
  EXPECT_EQ(read.out.kind, BufferKind::kNormal);
  EXPECT_EQ(read.out.length, 4u);
  // Special lengths, and a code given in full.
  const Step control = Decode(Bytes{1, 0, 0, 0, 3, 0, 0xF0, 0x78, 0x56, 0x34, 0x12, 0, 0xF2, 0, 0, 0xF1, 0, 0, 1, 0, 0, 0})
                           .steps.at(0);
  EXPECT_EQ(control.code, 0x12345678u);
  EXPECT_EQ(control.in.length, 0xFFFFFFFFu);
  EXPECT_EQ(control.out.length, 0x10000u);
}

TEST(CallersInput, AtMostMaxStepsAreRead) {
  Bytes bytes{1, 0, 0, 0};
  for (int i = 0; i < 100; ++i) bytes.insert(bytes.end(), {14, 1});
  EXPECT_EQ(Decode(bytes).steps.size(), kMaxSteps);
}

TEST(CallerMemory, KindsPointWhereTheirNamesSay) {
  CallerMemory& m = CallerMemory::Of(0);
  m.Reset();
  struct Case {
    BufferKind kind;
    uint32_t length;
    bool mapped;  // the whole length
  };
  const Case cases[] = {
      {BufferKind::kNormal, 38, true},      {BufferKind::kMisaligned, 38, true},
      {BufferKind::kUnmapped, 1, false},    {BufferKind::kStraddling, 38, false},
      {BufferKind::kReadOnly, 38, true},    {BufferKind::kNormal, 5 * 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    uint8_t* p = m.Place(Role::kOut, c.kind, 3, c.length);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m.Mapped(p, c.length), c.mapped);
  }
  EXPECT_EQ(m.Place(Role::kOut, BufferKind::kNull, 0, 38), nullptr);
  // A straddling buffer's first bytes are mapped; the first unmapped one comes before its end.
  uint8_t* straddling = m.Place(Role::kIn, BufferKind::kStraddling, 2, 38);
  EXPECT_TRUE(m.Mapped(straddling, 1));
  EXPECT_FALSE(m.Mapped(straddling, 37));
  uint8_t* in = m.Place(Role::kIn, BufferKind::kNormal, 0, 64);
  EXPECT_EQ(m.Place(Role::kOut, BufferKind::kSameAsIn, 0, 8, in, 64), in);
  EXPECT_EQ(m.Place(Role::kOut, BufferKind::kInsideIn, 5, 8, in, 64), in + 5);
  EXPECT_EQ(m.Place(Role::kOut, BufferKind::kInsideIn, 5, 8, in, 3), in + 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m.Place(Role::kOut, BufferKind::kMisaligned, 0, 8)) % 4, 1u);
}

TEST(CallerMemory, TheCheckSeesEveryByteOutsideTheWritableExtents) {
  CallerMemory& m = CallerMemory::Of(1);
  m.Reset();
  uint8_t* out = m.Place(Role::kOut, BufferKind::kNormal, 0, 38);
  uint8_t* count = m.PlaceCount(CountKind::kNormal, out);
  const Bytes record(38, 0x11);
  m.Fill(out, record);
  // Filling a straddling buffer writes its mapped bytes only (and does not fault).
  m.Fill(m.Place(Role::kIn, BufferKind::kStraddling, 15, 200), Bytes(200, 0x22));
  m.Snapshot();
  const Extent writable[] = {{out, 38}, {count, 4}};
  EXPECT_FALSE(m.StrayWrite(writable));
  out[0] = 1;
  out[37] = 2;
  count[3] = 3;
  EXPECT_FALSE(m.StrayWrite(writable));
  out[38] = 4;  // the first guard byte after the buffer
  ASSERT_TRUE(m.StrayWrite(writable));
  EXPECT_NE(m.StrayWrite(writable)->find("out area"), std::string::npos) << *m.StrayWrite(writable);
  out[38] = 0xE7;
  out[-1] = 5;  // the last guard byte before it
  EXPECT_TRUE(m.StrayWrite(writable));
  out[-1] = 0xE7;
  EXPECT_FALSE(m.StrayWrite(writable));
  EXPECT_TRUE(m.StrayWrite({})) << "the writes into the buffer itself, with no extent";
}

}  // namespace
