// Feedback, toggle and test sounds as the speaker model heard them.
#include <windows.h>

#include <gtest/gtest.h>

#include "ceddk/speaker.h"
#include "class_double.h"
#include "testing/harness.h"
#include "touch_rig.h"

namespace touchtest {
namespace {

using sim::testing::Clean;

struct FeedbackCase {
  BYTE feedback_sound;
  std::vector<std::string> tones;  // for the reports below
};

// Not touched at 0 (after the all-zero report before the first: no lift-off), down at 40, a move
// at 80, lift-off at 120, not touched again at 160 (no second lift-off).
TEST(Sound, FeedbackToneOnlyAtARealTouchDownOrLiftOff) {
  const std::vector<FeedbackCase> cases = {
      {1, {}},
      {2, {"40 3000 20ms"}},
      {3, {"120 3000 20ms"}},
      {4, {"40 3000 20ms", "120 3000 20ms"}},
      {0, {}},
      {5, {}},  // one past the last setting
      {7, {}},
  };
  for (const FeedbackCase& c : cases) {
    SCOPED_TRACE(c.feedback_sound);
    auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
      AttachedTouchScreen ts(m);
      ASSERT_TRUE(ts.EditRecord([&](DeviceSettingsRecord& r) {
        r.FeedbackSound = c.feedback_sound;
        r.FeedbackTone = 3000;
        r.FeedbackDuration = 20;
        r.ClickMode = 1;
      }));
      DWORD t0 = GetTickCount();
      const BYTE touched[] = {0, 1, 1, 0, 0};
      for (int i = 0; i < 5; ++i) {
        Sleep(t0 + 40 * i - GetTickCount());
        ts.dev.Report(touched[i], static_cast<WORD>(100 + 10 * i), 100);
      }
      Sleep(100);
      EXPECT_EQ(ts.rig.Tones(t0), c.tones);
      // The tone plays before the report's event: the touch-down event waits for it.
      auto events = ts.rig.Pointer(t0);
      ASSERT_EQ(events.size(), 5u);
      if (c.feedback_sound == 2 || c.feedback_sound == 4) {
        EXPECT_EQ(events[1].rfind("60 ", 0), 0u);
      }
    });
    EXPECT_TRUE(Clean(run));
  }
}

// Reports still queued when the removal begins become pointer events without their tones: a
// device that queued them with the longest tone would otherwise hold its removal up for a tone
// each. The tone already playing ends as it would have.
TEST(Sound, ReportsQueuedAtTheRemovalPlayNoToneAndDoNotHoldItUp) {
  sim::testing::ForSeeds(1, 4, [](uint64_t seed) {
    auto run = sim::testing::RunVirtual(
        [](sim::Machine& m) {
          AttachedTouchScreen ts(m);
          ASSERT_TRUE(ts.EditRecord([](DeviceSettingsRecord& r) {
            r.FeedbackSound = 4;  // a tone at every touch-down and lift-off
            r.FeedbackTone = 3000;
            r.FeedbackDuration = 65535;
            r.ClickMode = 1;
          }));
          DWORD t0 = GetTickCount();
          for (int i = 0; i < 8; ++i) {  // down, up, down, ...: each would sound
            ts.dev.Report(static_cast<BYTE>(1 - i % 2), static_cast<WORD>(100 + 10 * i), 100);
          }
          Sleep(10);  // the first report's tone is playing
          ts.Remove();
          EXPECT_EQ(GetTickCount() - t0, 65535u);  // the tone in progress, and nothing more
          EXPECT_EQ(ts.rig.Tones(t0), std::vector<std::string>{"0 3000 65535ms"});
          std::vector<std::string> events = ts.rig.Pointer(t0);
          ASSERT_EQ(events.size(), 9u);  // every report's, then the removal's
          EXPECT_EQ(events[0], "65535 8001 (6406,6406)");
          EXPECT_EQ(events[7], "65535 8001 (10890,6406)");
          EXPECT_EQ(events[8], "65535 0000 (0,0)");
        },
        seed);
    EXPECT_TRUE(Clean(run));
  });
}

TEST(Sound, TestToneOnKruEvenWhenSilencedAndNothingOnKrm) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    TouchRig& rig = ts.rig;
    HANDLE kru = ts.kru;
    ASSERT_TRUE(ts.EditRecord([](DeviceSettingsRecord& r) { r.FeedbackSound = 1; }));
    uint8_t control_port = m.Get<sim::Speaker>().system_control();
    DWORD t0 = GetTickCount();
    EXPECT_TRUE(DeviceIoControl(rig.control(), 0, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetTickCount(), t0);
    EXPECT_TRUE(rig.Tones(t0).empty());
    EXPECT_TRUE(DeviceIoControl(kru, IOCTL_TEST_TONE, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetTickCount() - t0, 128u);  // returns when the tone has ended
    EXPECT_EQ(rig.Tones(t0), std::vector<std::string>{"0 3456 128ms"});
    // The control port's other bits are as they were before the tone.
    EXPECT_EQ(m.Get<sim::Speaker>().system_control(), control_port);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Sound, APortThatCannotBeTranslatedSilencesEverythingAndBreaksNothing) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    TouchRig& rig = ts.rig;
    ClassDouble& dev = ts.dev;
    HANDLE kru = ts.kru;
    m.Get<sim::Speaker>().FailTranslationOf(0x42);  // before the first sound prepares the ports
    ASSERT_TRUE(ts.EditRecord([](DeviceSettingsRecord& r) { r.FeedbackSound = 4; }));
    DWORD t0 = GetTickCount();
    EXPECT_TRUE(DeviceIoControl(kru, IOCTL_TEST_TONE, nullptr, 0, nullptr, 0, nullptr, nullptr));
    dev.Report(1, 100, 100);
    dev.Report(0, 100, 100);
    Sleep(100);
    EXPECT_TRUE(m.Get<sim::Speaker>().tones().empty());
    EXPECT_EQ(rig.Pointer(t0).size(), 2u);
    uint64_t translations = m.Get<sim::Speaker>().translations();
    EXPECT_TRUE(DeviceIoControl(kru, IOCTL_TEST_TONE, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(m.Get<sim::Speaker>().translations(), translations);  // preparation is not tried again
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Sound, PortsInMemorySpaceAreMappedAndWork) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    m.Get<sim::Speaker>().ReportPortsInMemorySpace(true);  // before the first sound prepares the ports
    EXPECT_TRUE(DeviceIoControl(ts.kru, IOCTL_TEST_TONE, nullptr, 0, nullptr, 0, nullptr, nullptr));
    ASSERT_EQ(m.Get<sim::Speaker>().tones().size(), 1u);
    EXPECT_EQ(m.Get<sim::Speaker>().tones()[0].divisor, 3456u);
    EXPECT_GT(m.Get<sim::Speaker>().mapped_accesses(), 0u);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Sound, AZeroDurationToneSwitchesTheSpeakerOnAndOffAtOnce) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    TouchRig& rig = ts.rig;
    ClassDouble& dev = ts.dev;
    ASSERT_TRUE(ts.EditRecord([](DeviceSettingsRecord& r) {
      r.FeedbackSound = 2;
      r.FeedbackDuration = 0;
    }));
    uint8_t before = m.Get<sim::Speaker>().system_control();
    DWORD t0 = GetTickCount();
    dev.Report(1, 100, 100);
    Sleep(10);
    EXPECT_EQ(rig.Pointer(t0), std::vector<std::string>{"0 8003 (6406,6406)"});
    EXPECT_EQ(m.Get<sim::Speaker>().system_control(), before);
    for (const sim::Tone& t : m.Get<sim::Speaker>().tones()) EXPECT_EQ(t.length_us, 0);
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
}  // namespace touchtest
