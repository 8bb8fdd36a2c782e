// The pointer stream of each click mode, as exact event sequences with their machine times, and
// the toggle sounds of the right-button emulation.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "class_double.h"
#include "ndis/ndis_timers.h"
#include "testing/harness.h"
#include "touch_rig.h"

namespace touchtest {
namespace {

using sim::testing::Clean;

struct Step {
  DWORD at_ms;  // after the start of the case
  BYTE state;
  WORD x, y;
};

struct Options {
  BYTE click_mode = 4;
  BYTE mirror = 1;
  BYTE auto_right = 1;
  BYTE toggle_on = 1;   // 1000 ms
  BYTE toggle_off = 1;  // 1000 ms
  BYTE notify = 1;
  BYTE tolerance = 32;
  BYTE feedback = 1;  // none
  WORD feedback_ms = 16;
};

struct Case {
  const char* name;
  Options options;
  std::vector<Step> steps;
  DWORD tail_ms;  // machine time let pass after the last step
  std::vector<std::string> pointer;  // "ms flags (x,y)", ms after the start
  std::vector<std::string> tones;    // "ms divisor length"
};

BOOL SetOptions(AttachedTouchScreen& ts, const Options& o) {
  return ts.EditRecord([&](DeviceSettingsRecord& r) {
    r.ClickMode = o.click_mode;
    r.AutoRightButtonMirror = o.mirror;
    r.AutoRightButton = o.auto_right;
    r.ToggleOnTime = o.toggle_on;
    r.ToggleOffTime = o.toggle_off;
    r.NotifyMode = o.notify;
    r.HoldTolerance = o.tolerance;
    r.FeedbackSound = o.feedback;
    r.FeedbackTone = 2468;
    r.FeedbackDuration = o.feedback_ms;
  });
}

void RunCase(const Case& c, uint64_t seed) {
  auto run = sim::testing::RunVirtual(
      [&](sim::Machine& m) {
        AttachedTouchScreen ts(m);
        ASSERT_TRUE(SetOptions(ts, c.options));
        DWORD t0 = GetTickCount();
        for (const Step& s : c.steps) {
          Sleep(t0 + s.at_ms - GetTickCount());
          ts.dev.Report(s.state, s.x, s.y);
        }
        Sleep(c.tail_ms);
        EXPECT_EQ(ts.rig.Pointer(t0), c.pointer);
        EXPECT_EQ(ts.rig.Tones(t0), c.tones);
      },
      seed);
  EXPECT_TRUE(Clean(run));
}

// X and Y in report units, and what they scale to: 100 -> 6406, 200 -> 12812, 300 -> 19218,
// 512 -> 32799, 600 -> 38436, 10 -> 640, 5 -> 320.
const Options kMode1{1}, kMode2{2}, kMode3{3}, kMode4{};
Options Quiet() {
  Options o;
  o.notify = 0;
  return o;
}
Options WithoutMirror() {
  Options o;
  o.mirror = 0;
  return o;
}
Options Mode(BYTE mode) {
  Options o;
  o.click_mode = mode;
  return o;
}
Options Tolerance(BYTE tolerance) {
  Options o;
  o.tolerance = tolerance;
  return o;
}
Options Toggles(BYTE on, BYTE off) {
  Options o;
  o.toggle_on = on;
  o.toggle_off = off;
  return o;
}
// A touch-down tone of 30 ms: the report that plays it holds the state lock meanwhile, and a
// timer callback that comes due then waits for the lock.
Options ToneAtTouchDown(BYTE mode) {
  Options o;
  o.click_mode = mode;
  o.feedback = 2;
  o.feedback_ms = 30;
  return o;
}

const std::vector<std::string> kToggleOnAt1200 = {"1200 2200 50ms", "1250 2400 50ms", "1300 2800 50ms"};

std::vector<Case> Cases() {
  return {
      {"mode 1: moves only, never a button", kMode1,
       {{0, 1, 100, 100}, {10, 1, 200, 200}, {20, 0, 200, 200}},
       100,
       {"0 8001 (6406,6406)", "10 8001 (12812,12812)", "20 8001 (12812,12812)"},
       {}},
      // mouse_event as the driver calls it: the window system limits positions too, which would
      // hide a driver that passes 65599 on for 1024.
      {"mode 1: positions at the edges of 0-1023, and past them limited to 65535 by the driver", kMode1,
       {{0, 1, 0, 1023}, {10, 1, 1, 1022}, {20, 1, 1022, 1}, {30, 1, 1023, 0}, {40, 1, 1024, 1024},
        {50, 1, 2000, 2000}, {60, 1, 65535, 65535}},
       10,
       {"0 8001 (0,65535)", "10 8001 (64,65470)", "20 8001 (65470,64)", "30 8001 (65535,0)", "40 8001 (65535,65535)",
        "50 8001 (65535,65535)", "60 8001 (65535,65535)"},
       {}},
      {"mode 2: a tap clicks 55 ms after the lift-off, released 55 ms later", kMode2,
       {{0, 1, 100, 100}, {10, 0, 100, 100}},
       200,
       {"0 8001 (6406,6406)", "10 8001 (6406,6406)", "65 0002 (0,0)", "120 0004 (0,0)"},
       {}},
      {"mode 2: a touch-down within 55 ms carries the press, the next report the release", kMode2,
       {{0, 1, 100, 100}, {10, 0, 100, 100}, {30, 1, 200, 200}, {40, 1, 300, 300}, {50, 0, 300, 300}},
       200,
       {"0 8001 (6406,6406)", "10 8001 (6406,6406)", "30 8003 (6406,6406)", "40 8005 (6406,6406)",
        "50 8001 (19218,19218)", "105 0002 (0,0)", "160 0004 (0,0)"},
       {}},
      {"mode 3: pressed at touch-down, released with the next report, the position held 55 ms", kMode3,
       {{0, 1, 100, 100}, {10, 1, 200, 200}, {30, 1, 300, 300}, {60, 1, 300, 300}, {70, 0, 300, 300}},
       100,
       {"0 8003 (6406,6406)", "10 8005 (6406,6406)", "30 8001 (6406,6406)", "55 0000 (0,0)",
        "60 8001 (19218,19218)", "70 8001 (19218,19218)"},
       {}},
      {"mode 4: a held touch becomes a right click, and the next touch in the linger too", kMode4,
       {{0, 1, 512, 512}, {500, 1, 512, 512}, {1100, 1, 512, 512}, {1200, 1, 512, 512}, {1400, 0, 512, 512},
        {2000, 1, 100, 100}, {2100, 0, 100, 100}},
       2000,
       {"0 8003 (32799,32799)", "500 8001 (32799,32799)", "1100 8009 (32799,32799)", "1350 8005 (32799,32799)",
        "1400 8011 (32799,32799)", "2000 8009 (6406,6406)", "2250 8011 (6406,6406)"},
       {"1200 2200 50ms", "1250 2400 50ms", "1300 2800 50ms", "2100 2800 50ms", "2150 2400 50ms",
        "2200 2200 50ms"}},
      {"mode 4: the linger runs out untouched with the toggle-off sound", kMode4,
       {{0, 1, 512, 512}, {1100, 1, 512, 512}, {1200, 1, 512, 512}, {1400, 0, 512, 512}},
       2000,
       {"0 8003 (32799,32799)", "1100 8009 (32799,32799)", "1350 8005 (32799,32799)", "1400 8011 (32799,32799)"},
       {"1200 2200 50ms", "1250 2400 50ms", "1300 2800 50ms", "2400 2800 50ms", "2450 2400 50ms",
        "2500 2200 50ms"}},
      {"mode 4 with NotifyMode 0: the same clicks without a sound", Quiet(),
       {{0, 1, 512, 512}, {1100, 1, 512, 512}, {1200, 1, 512, 512}, {1400, 0, 512, 512}},
       2000,
       {"0 8003 (32799,32799)", "1100 8009 (32799,32799)", "1200 8005 (32799,32799)", "1400 8011 (32799,32799)"},
       {}},
      {"mode 4: a touch-down at the top left edge can still become a right click", kMode4,
       {{0, 1, 10, 5}, {1100, 1, 10, 5}, {1200, 1, 10, 5}, {1400, 0, 10, 5}},
       100,
       {"0 8003 (640,320)", "1100 8009 (640,320)", "1350 8005 (640,320)", "1400 8011 (640,320)"},
       kToggleOnAt1200},
      // The square's bounds limited to 65535: added without the limit they would wrap to a square
      // that holds nothing.
      {"mode 4: a touch-down past the report's range at the bottom right can still become a right click", kMode4,
       {{0, 1, 65535, 65535}, {1100, 1, 65535, 65535}, {1200, 1, 65535, 65535}, {1400, 0, 65535, 65535}},
       100,
       {"0 8003 (65535,65535)", "1100 8009 (65535,65535)", "1350 8005 (65535,65535)", "1400 8011 (65535,65535)"},
       kToggleOnAt1200},
      {"mode 4: a hold exactly HoldTolerance right of and above the touch-down is in the square", kMode4,
       {{0, 1, 512, 512}, {1100, 1, 544, 480}, {1200, 1, 544, 480}, {1400, 0, 544, 480}},
       100,
       {"0 8003 (32799,32799)", "1100 8009 (34849,30749)", "1350 8005 (34849,30749)", "1400 8011 (34849,30749)"},
       kToggleOnAt1200},
      {"mode 4: a hold exactly HoldTolerance left of and below the touch-down is in the square", kMode4,
       {{0, 1, 512, 512}, {1100, 1, 480, 544}, {1200, 1, 480, 544}, {1400, 0, 480, 544}},
       100,
       {"0 8003 (32799,32799)", "1100 8009 (30749,34849)", "1350 8005 (30749,34849)", "1400 8011 (30749,34849)"},
       kToggleOnAt1200},
      {"mode 4: one unit further is out of the square", kMode4,
       {{0, 1, 512, 512}, {1100, 1, 512, 545}, {1200, 1, 512, 545}, {1300, 0, 512, 545}},
       100,
       {"0 8003 (32799,32799)", "1100 8001 (32799,34913)", "1200 8001 (32799,34913)", "1300 8005 (32799,34913)"},
       {}},
      {"mode 4 with HoldTolerance 0: the square is the touch-down point, and a still finger is in it",
       Tolerance(0),
       {{0, 1, 512, 512}, {1100, 1, 512, 512}, {1200, 1, 512, 512}, {1400, 0, 512, 512}},
       100,
       {"0 8003 (32799,32799)", "1100 8009 (32799,32799)", "1350 8005 (32799,32799)", "1400 8011 (32799,32799)"},
       kToggleOnAt1200},
      // The times in 32 bits: 256 x 500 ms does not fit the 16 bits of a word.
      {"mode 4 with ToggleOnTime 255 and ToggleOffTime 255: a hold and a linger of 128000 ms", Toggles(255, 255),
       {{0, 1, 512, 512}, {127900, 1, 512, 512}, {128100, 1, 512, 512}, {128200, 1, 512, 512}, {128400, 0, 512, 512}},
       128200,
       {"0 8003 (32799,32799)", "127900 8001 (32799,32799)", "128100 8009 (32799,32799)", "128350 8005 (32799,32799)",
        "128400 8011 (32799,32799)"},
       {"128200 2200 50ms", "128250 2400 50ms", "128300 2800 50ms", "256400 2800 50ms", "256450 2400 50ms",
        "256500 2200 50ms"}},
      {"mode 4 with ToggleOnTime 3 and ToggleOffTime 2: a hold of 2000 ms, a linger of 1500 ms", Toggles(3, 2),
       {{0, 1, 512, 512}, {1900, 1, 512, 512}, {2100, 1, 512, 512}, {2200, 1, 512, 512}, {2400, 0, 512, 512}},
       2000,
       {"0 8003 (32799,32799)", "1900 8001 (32799,32799)", "2100 8009 (32799,32799)", "2350 8005 (32799,32799)",
        "2400 8011 (32799,32799)"},
       {"2200 2200 50ms", "2250 2400 50ms", "2300 2800 50ms", "3900 2800 50ms", "3950 2400 50ms",
        "4000 2200 50ms"}},
      // The timer comes due at 95 while the touch-down's tone plays; the report cancels it and
      // carries the press itself, and the callback that then gets the lock does nothing.
      {"mode 2: a callback that waited for a cancelling report does nothing", ToneAtTouchDown(2),
       {{0, 1, 100, 100}, {40, 0, 100, 100}, {80, 1, 200, 200}, {150, 1, 300, 300}, {200, 0, 300, 300}},
       200,
       {"30 8001 (6406,6406)", "40 8001 (6406,6406)", "110 8003 (6406,6406)", "150 8005 (6406,6406)",
        "200 8001 (19218,19218)", "255 0002 (0,0)", "310 0004 (0,0)"},
       {"0 2468 30ms", "80 2468 30ms"}},
      // The timer comes due at 85 while the second touch-down's tone plays; that report arms it
      // again for 155, and the callback that then gets the lock leaves the new arming alone.
      {"mode 3: a callback that waited for a re-arming report does nothing", ToneAtTouchDown(3),
       {{0, 1, 100, 100}, {40, 0, 100, 100}, {70, 1, 200, 200}},
       200,
       {"30 8003 (6406,6406)", "40 8005 (6406,6406)", "100 8003 (12812,12812)", "155 0004 (0,0)"},
       {"0 2468 30ms", "70 2468 30ms"}},
      {"mode 4: a hold that leaves the square stays a left-button touch", kMode4,
       {{0, 1, 512, 512}, {1100, 1, 600, 512}, {1200, 1, 600, 512}, {1300, 0, 600, 512}},
       100,
       {"0 8003 (32799,32799)", "1100 8001 (38436,32799)", "1200 8001 (38436,32799)", "1300 8005 (38436,32799)"},
       {}},
      {"mode 4: a lift-off as the first report after the hold time is a plain left click", kMode4,
       {{0, 1, 512, 512}, {1100, 0, 512, 512}, {1200, 0, 512, 512}, {1500, 1, 512, 512}, {1600, 0, 512, 512}},
       2000,
       {"0 8003 (32799,32799)", "1100 8005 (32799,32799)", "1200 8001 (32799,32799)", "1500 8003 (32799,32799)",
        "1600 8005 (32799,32799)"},
       {}},
      {"mode 4 without AutoRightButtonMirror: every touch is a left-button touch", WithoutMirror(),
       {{0, 1, 512, 512}, {1100, 1, 512, 512}, {1200, 1, 512, 512}, {1400, 0, 512, 512}},
       2000,
       {"0 8003 (32799,32799)", "1100 8001 (32799,32799)", "1200 8001 (32799,32799)", "1400 8005 (32799,32799)"},
       {}},
      {"an unknown click mode presses nothing", Mode(9),
       {{0, 1, 100, 100}, {2000, 1, 100, 100}, {2100, 0, 100, 100}},
       100,
       {"0 8001 (6406,6406)", "2000 8001 (6406,6406)", "2100 8001 (6406,6406)"},
       {}},
  };
}

TEST(ClickModes, EventSequences) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    RunCase(c, sim::testing::DefaultSeed());
  }
}

// The mode 2 timer fires at the very moment a touch-down arrives: whichever comes first, every
// press is released exactly once and nothing fires after the removal.
TEST(ClickModes, TheTimerRacingAReportKeepsTheButtonsBalanced) {
  sim::testing::ForSeeds(1, 20, [](uint64_t seed) {
    auto run = sim::testing::RunVirtual(
        [](sim::Machine& m) {
          AttachedTouchScreen ts(m);
          ASSERT_TRUE(SetOptions(ts, kMode2));
          for (int i = 0; i < 5; ++i) {
            ts.dev.Report(1, 100, 100);
            Sleep(10);
            ts.dev.Report(0, 100, 100);
            Sleep(55);  // the press is due now, and so is the next touch-down
            ts.dev.Report(1, 200, 200);
            Sleep(1);
            ts.dev.Report(0, 200, 200);
            Sleep(200);
          }
          int downs = 0, ups = 0;
          for (const std::string& e : ts.rig.Pointer()) {
            DWORD flags = std::stoul(e.substr(e.find(' ') + 1, 4), nullptr, 16);
            downs += (flags & MOUSEEVENTF_LEFTDOWN) != 0;
            ups += (flags & MOUSEEVENTF_LEFTUP) != 0;
          }
          EXPECT_EQ(downs, ups);
          EXPECT_GE(downs, 5);
          ts.Remove();
          size_t after = ts.rig.pointer_count();
          Sleep(500);
          EXPECT_EQ(ts.rig.pointer_count(), after);
        },
        seed);
    EXPECT_TRUE(Clean(run));
  });
}

// A removal while the mode 2 press is pending: the timer that would re-arm itself never fires on
// the freed instance.
TEST(ClickModes, RemovalDuringAPendingClickStopsTheTimerForGood) {
  sim::testing::ForSeeds(1, 10, [](uint64_t seed) {
    auto run = sim::testing::RunVirtual(
        [](sim::Machine& m) {
          AttachedTouchScreen ts(m);
          ASSERT_TRUE(SetOptions(ts, kMode2));
          ts.dev.Report(1, 100, 100);
          ts.dev.Report(0, 100, 100);
          Sleep(55);  // the timer's press is due as the removal begins
          ts.Remove();
          size_t after = ts.rig.pointer_count();
          Sleep(500);
          EXPECT_EQ(ts.rig.pointer_count(), after);
        },
        seed);
    EXPECT_TRUE(Clean(run));
  });
}

// The timer thread has begun a callback (the timer is no longer pending, so the removal's cancel
// misses it) but the callback has not yet run its first instruction: in real time a preemption
// there, here a hook in the timer thread that holds the window open for 5 ms. The removal must
// not free the instance before that callback is over.
TEST(ClickModes, TheRemovalWaitsForACallbackTheTimerThreadHasBegun) {
  sim::testing::ForSeeds(1, 10, [](uint64_t seed) {
    auto run = sim::testing::RunVirtual(
        [](sim::Machine& m) {
          AttachedTouchScreen ts(m);
          ASSERT_TRUE(SetOptions(ts, kMode2));
          auto& timers = m.Get<sim::NdisTimers>();
          timers.SetBeforeCallHook([](const NDIS_TIMER*) { Sleep(5); });
          const size_t firings = timers.firings().size();
          const DWORD t0 = GetTickCount();
          ts.dev.Report(1, 100, 100);
          ts.dev.Report(0, 100, 100);  // the press is due in 55 ms
          Sleep(57);                   // the callback has begun and is held before its start
          ASSERT_EQ(timers.firings().size(), firings + 1);
          ts.Remove();
          const int64_t removed_us = m.kernel().NowUs();
          for (const sim::TimerFiring& f : timers.firings()) {
            EXPECT_LE(f.end_us, removed_us) << "a callback ran on after the removal returned";
          }
          Sleep(10);  // a callback still held would run now, on the freed instance
          timers.SetBeforeCallHook(nullptr);
          // The callback found the timer cancelled and pressed nothing; the removal's release
          // came after it.
          std::vector<std::string> events = ts.rig.Pointer(t0);
          ASSERT_EQ(events.size(), 3u);
          EXPECT_EQ(events[2].substr(events[2].find(' ')), " 0000 (0,0)");
          EXPECT_GE(std::stoul(events[2]), 60u);
        },
        seed);
    EXPECT_TRUE(Clean(run));
  });
}

TEST(ClickModes, RemovalDuringTheLingerPlaysNoToggleOffSound) {
  auto run = sim::testing::RunVirtual([](sim::Machine& m) {
    AttachedTouchScreen ts(m);
    ASSERT_TRUE(SetOptions(ts, kMode4));
    DWORD t0 = GetTickCount();
    ts.dev.Report(1, 512, 512);
    Sleep(1100);
    ts.dev.Report(1, 512, 512);
    Sleep(100);
    ts.dev.Report(1, 512, 512);
    Sleep(200);
    ts.dev.Report(0, 512, 512);  // the linger begins
    Sleep(100);
    ts.Remove();
    Sleep(3000);
    EXPECT_EQ(ts.rig.Tones(t0), kToggleOnAt1200);
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
}  // namespace touchtest
