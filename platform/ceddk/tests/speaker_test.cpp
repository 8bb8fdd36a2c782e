// The speaker records what the hardware sounds: the driver's tone sequence, tone boundaries
// at the ports, and accesses to ports nothing answers.
#include <ceddk.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "ceddk/speaker.h"
#include "driver_sequence.h"
#include "testing/harness.h"

namespace {

using ceddk_test::Port;
using sim::testing::Clean;

// Each case expects one tone whose start, length and divisor match the request exactly, which
// works because the run uses virtual time. With port 0x61 at 0x3C, the driver writes 0x3C | 3 =
// 0x3F to sound and then 0x3C again, so bits 2 to 5 must survive both writes.
TEST(Speaker, TheDriversToneIsRecordedExactlyAndPort61IsRestored) {
  struct Case {
    const char* name;
    uint16_t divisor;
    DWORD ms;
    UCHAR port61_before;
  };
  const Case cases[] = {
      {"a click", 1193, 55, sim::SystemControlPort::kInitial},
      {"the lowest pitch, held long", 0xFFFF, 128000, sim::SystemControlPort::kInitial},
      {"switched on and off at once", 2000, 0, sim::SystemControlPort::kInitial},
      {"with parity checks disabled", 1193, 100, 0x3C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
      auto& speaker = m.Get<sim::Speaker>();
      WRITE_PORT_UCHAR(Port(0x61), c.port61_before);
      // Moves the clock off zero, so that the start time of 10000 us checked below cannot be
      // mistaken for a default of 0.
      Sleep(10);
      ceddk_test::SpeakerPorts ports;
      ceddk_test::PlayTone(ports, c.divisor, c.ms);
      EXPECT_EQ(speaker.system_control(), c.port61_before);
      auto tones = speaker.tones();
      // The case of 0 ms also expects one tone, of length 0. The assert leaves the lambda before
      // `tones[0]` is used on an empty list.
      ASSERT_EQ(tones.size(), 1u);
      EXPECT_EQ(tones[0].divisor, c.divisor);
      EXPECT_DOUBLE_EQ(tones[0].hz, 1193182.0 / c.divisor);
      EXPECT_EQ(tones[0].start_us, 10000);
      EXPECT_EQ(tones[0].length_us, int64_t{c.ms} * 1000);
      EXPECT_DOUBLE_EQ(tones[0].length_ms(), c.ms);
      EXPECT_TRUE(tones[0].ended);
      EXPECT_EQ(speaker.stray_count(), 0u);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// Two tones back to back must arrive in order and already complete. The driver sequence takes no
// virtual time outside its sleep, so the second tone starts at 50000 us, just where the first one
// ended.
TEST(Speaker, EveryEndedToneReachesTheHookOnce) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    std::vector<sim::Tone> heard;
    m.Get<sim::Speaker>().SetToneEndedHook([&](const sim::Tone& t) { heard.push_back(t); });
    ceddk_test::SpeakerPorts ports;
    ceddk_test::PlayTone(ports, 2200, 50);
    ceddk_test::PlayTone(ports, 2800, 30);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].divisor, 2200u);
    EXPECT_EQ(heard[0].length_us, 50000);
    EXPECT_EQ(heard[1].divisor, 2800u);
    EXPECT_EQ(heard[1].start_us, 50000);
    EXPECT_EQ(heard[1].length_us, 30000);
    // The hook refers to `heard`, a local of this lambda, so it is removed before that vector goes
    // away.
    m.Get<sim::Speaker>().SetToneEndedHook(nullptr);
  });
  EXPECT_TRUE(Clean(run));
}

// Writes single bytes at set times and compares the resulting tones. On port 0x61, 0x31 sets only
// the gate, 0x32 only the speaker connection and 0x33 both.
TEST(Speaker, ATonesBoundariesFollowThePorts) {
  struct Step {
    DWORD at_ms;
    uint16_t port;
    UCHAR value;
  };
  struct Expected {
    uint32_t divisor;
    int64_t start_ms;
    int64_t length_ms;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Expected> tones;
  };
  // A count takes effect with its second byte. In the third case the gate opens at 0 ms, the low
  // byte comes at 10 and the high byte at 20, so the tone runs from 20 to 50, 30 ms long. In the
  // fourth, the low byte at 40 changes nothing; the high byte at 50 ends the 0x1000 tone and
  // starts 0x2000, which lasts until 0x31 drops the speaker bit at 80.
  const Case cases[] = {
      {"gate without the speaker", {{0, 0x43, 0xB6}, {0, 0x42, 0x00}, {0, 0x42, 0x10}, {10, 0x61, 0x31}}, {}},
      {"speaker without the gate", {{0, 0x43, 0xB6}, {0, 0x42, 0x00}, {0, 0x42, 0x10}, {10, 0x61, 0x32}}, {}},
      {"gated before the count is complete",
       {{0, 0x43, 0xB6}, {0, 0x61, 0x33}, {10, 0x42, 0x00}, {20, 0x42, 0x10}, {50, 0x61, 0x30}},
       {{0x1000, 20, 30}}},
      {"a new count while sounding starts the next tone",
       {{0, 0x43, 0xB6}, {0, 0x42, 0x00}, {0, 0x42, 0x10}, {0, 0x61, 0x33}, {40, 0x42, 0x00}, {50, 0x42, 0x20},
        {80, 0x61, 0x31}},
       {{0x1000, 0, 50}, {0x2000, 50, 30}}},
      {"a control word silences until a count follows",
       {{0, 0x43, 0xB6}, {0, 0x42, 0x00}, {0, 0x42, 0x10}, {0, 0x61, 0x33}, {30, 0x43, 0xB6}, {60, 0x42, 0x00},
        {60, 0x42, 0x10}, {90, 0x61, 0x30}},
       {{0x1000, 0, 30}, {0x1000, 60, 30}}},
      {"a one-shot mode does not sound",
       {{0, 0x43, 0xB0}, {0, 0x42, 0x00}, {0, 0x42, 0x10}, {0, 0x61, 0x33}, {30, 0x61, 0x30}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
      DWORD now = 0;
      for (const Step& s : c.steps) {
        // `at_ms` counts from the start of the run, so only the difference is slept. Steps must be
        // listed in time order: the subtraction is unsigned, and an earlier time would wrap to a
        // huge sleep.
        Sleep(s.at_ms - now);
        now = s.at_ms;
        WRITE_PORT_UCHAR(Port(s.port), s.value);
      }
      auto tones = m.Get<sim::Speaker>().tones();
      ASSERT_EQ(tones.size(), c.tones.size());
      for (size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].divisor, c.tones[i].divisor) << i;
        EXPECT_EQ(tones[i].start_us, c.tones[i].start_ms * 1000) << i;
        EXPECT_EQ(tones[i].length_us, c.tones[i].length_ms * 1000) << i;
      }
    });
    EXPECT_TRUE(Clean(run));
  }
}

// The gate is left open, so nothing ends the tone. The query itself must supply the 70 ms run so
// far and leave `ended` false.
TEST(Speaker, AToneThatStillSoundsReportsItsLengthSoFar) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    WRITE_PORT_UCHAR(Port(0x43), 0xB6);
    WRITE_PORT_UCHAR(Port(0x42), 0x00);
    WRITE_PORT_UCHAR(Port(0x42), 0x10);
    WRITE_PORT_UCHAR(Port(0x61), 0x33);
    Sleep(70);
    auto tones = m.Get<sim::Speaker>().tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_FALSE(tones[0].ended);
    EXPECT_EQ(tones[0].length_us, 70000);
  });
  EXPECT_TRUE(Clean(run));
}

// Separates three outcomes: an access no device answers is a stray, a read of the write-only mode
// register gives 0xFF without being one, and a control word for another counter is counted on its
// own.
TEST(Speaker, PortsNothingAnswersReadFloatingAndAreCounted) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    auto& speaker = m.Get<sim::Speaker>();
    EXPECT_EQ(READ_PORT_UCHAR(Port(0x40)), 0xFF);  // counter 0 is not modelled
    WRITE_PORT_UCHAR(Port(0x80), 0x12);
    auto* nowhere = reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(0x12345678));
    EXPECT_EQ(READ_PORT_UCHAR(nowhere), 0xFF);
    EXPECT_EQ(READ_PORT_UCHAR(Port(0x43)), 0xFF) << "the mode register cannot be read, but it is there";
    // The top two bits of a control word select the counter: 0x36 has 00, while the driver's 0xB6
    // has 10, counter 2.
    WRITE_PORT_UCHAR(Port(0x43), 0x36);  // a control word for counter 0
    EXPECT_EQ(speaker.ignored_control_words(), 1u);
    // The strays are the read of 0x40, the write to 0x80 and the read of 0x12345678; neither
    // access to 0x43 adds one.
    ASSERT_EQ(speaker.stray_count(), 3u);
    auto strays = speaker.strays();
    ASSERT_EQ(strays.size(), 3u);
    EXPECT_EQ(strays[0].address, 0x40u);
    EXPECT_FALSE(strays[0].write);
    EXPECT_EQ(strays[1].address, 0x80u);
    EXPECT_TRUE(strays[1].write);
    EXPECT_EQ(strays[1].value, 0x12);
    EXPECT_EQ(strays[2].address, 0x12345678u);
    EXPECT_TRUE(speaker.tones().empty());
    EXPECT_EQ(speaker.system_control(), sim::SystemControlPort::kInitial);
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
