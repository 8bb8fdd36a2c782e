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
  std::vector<std::string> tones;  // for a tap: down at 0, a move at 40, lift-off at 80
};

TEST(Sound, FeedbackToneAtTouchDownLiftOffOrBoth) {
  const std::vector<FeedbackCase> cases = {
      {1, {}},
      {2, {"0 3000 20ms"}},
      {3, {"80 3000 20ms"}},
      {4, {"0 3000 20ms", "80 3000 20ms"}},
      {0, {}},
      {7, {}},
  };
  for (const FeedbackCase& c : cases) {
    SCOPED_TRACE(c.feedback_sound);
    auto run = sim::testing::RunVirtual([&](sim::Machine& m) {
      TouchRig rig(m);
      ClassDouble dev;
      ASSERT_TRUE(dev.Attach());
      HANDLE kru = rig.OpenTouchScreen(1);
      static BYTE sound;
      sound = c.feedback_sound;
      ASSERT_TRUE(rig.EditRecord(kru, [](DeviceSettingsRecord& r) {
        r.FeedbackSound = sound;
        r.FeedbackTone = 3000;
        r.FeedbackDuration = 20;
        r.ClickMode = 1;
      }));
      CloseHandle(kru);
      DWORD t0 = GetTickCount();
      dev.Report(1, 100, 100);
      Sleep(40);
      dev.Report(1, 110, 100);  // a move plays nothing
      Sleep(40);
      dev.Report(0, 110, 100);
      Sleep(100);
      EXPECT_EQ(rig.Tones(t0), c.tones);
      // The tone plays before the report's event: the touch-down event waits for it.
      auto events = rig.Pointer(t0);
      ASSERT_EQ(events.size(), 3u);
      if (c.feedback_sound == 2 || c.feedback_sound == 4) {
        EXPECT_EQ(events[0].rfind("20 ", 0), 0u);
      }
      dev.Remove();
    });
    EXPECT_TRUE(Clean(run));
  }
}

TEST(Sound, TestToneOnKruEvenWhenSilencedAndNothingOnKrm) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    TouchRig rig(m);
    ClassDouble dev;
    ASSERT_TRUE(dev.Attach());
    HANDLE kru = rig.OpenTouchScreen(1);
    ASSERT_TRUE(rig.EditRecord(kru, [](DeviceSettingsRecord& r) { r.FeedbackSound = 1; }));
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
    CloseHandle(kru);
    dev.Remove();
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Sound, APortThatCannotBeTranslatedSilencesEverythingAndBreaksNothing) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    TouchRig rig(m);
    m.Get<sim::Speaker>().FailTranslationOf(0x42);
    ClassDouble dev;
    ASSERT_TRUE(dev.Attach());
    HANDLE kru = rig.OpenTouchScreen(1);
    ASSERT_TRUE(rig.EditRecord(kru, [](DeviceSettingsRecord& r) { r.FeedbackSound = 4; }));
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
    CloseHandle(kru);
    dev.Remove();
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Sound, PortsInMemorySpaceAreMappedAndWork) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    TouchRig rig(m);
    m.Get<sim::Speaker>().ReportPortsInMemorySpace(true);
    ClassDouble dev;
    ASSERT_TRUE(dev.Attach());
    HANDLE kru = rig.OpenTouchScreen(1);
    EXPECT_TRUE(DeviceIoControl(kru, IOCTL_TEST_TONE, nullptr, 0, nullptr, 0, nullptr, nullptr));
    ASSERT_EQ(m.Get<sim::Speaker>().tones().size(), 1u);
    EXPECT_EQ(m.Get<sim::Speaker>().tones()[0].divisor, 3456u);
    EXPECT_GT(m.Get<sim::Speaker>().mapped_accesses(), 0u);
    CloseHandle(kru);
    dev.Remove();
  });
  EXPECT_TRUE(Clean(run));
}

TEST(Sound, AZeroDurationToneSwitchesTheSpeakerOnAndOffAtOnce) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    TouchRig rig(m);
    ClassDouble dev;
    ASSERT_TRUE(dev.Attach());
    HANDLE kru = rig.OpenTouchScreen(1);
    ASSERT_TRUE(rig.EditRecord(kru, [](DeviceSettingsRecord& r) {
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
    CloseHandle(kru);
    dev.Remove();
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
}  // namespace touchtest
